/*
 * Turns what tools return into what the model reads, and shrinks a conversation's history.
 * split_result takes the images out of a JSON result, and declined_text words a refusal with
 * write_gate_directive's note at its end. prune_context edits tool results in place, while
 * compact_history returns a new list with whole messages dropped from the old end. The helpers at
 * the top estimate sizes and match results to calls by id, which decides where that cut may fall.
 */
#include "core/task_loop/tool_results.h"

#include <set>

#include "base/truncate_chars.h"
#include "base/utf8.h"
#include "core/tool_catalogue/tool_catalogue.h"
#include "core/tools/image_block.h"
#include "jsonrpc/json_writer.h"

namespace tavolen::core::task_loop {

using model_client::ContentBlock;
using model_client::ImageSource;
using model_client::Message;

using nlohmann::json;
namespace block = model_client::block;

namespace {

constexpr std::size_t kLongText = 2000;
constexpr std::size_t kKeptWhole = 4;
constexpr std::size_t kKeptPrefix = 800;

// Counts the text blocks at the top level of the message and nothing else, so calls, results and
// images add zero. Each block rounds up by itself: 5 bytes give (5 + 3) / 4 = 2, and two such
// blocks give 4.
std::uint64_t estimate_tokens(const Message& message) {
  std::uint64_t total = 0;
  for (const auto& content : message.content) {
    if (const auto* text = std::get_if<block::Text>(&content.value)) {
      total += (text->text.size() + 3) / 4;
    }
  }
  return total;
}

std::set<std::string> tool_use_ids(const Message& message) {
  std::set<std::string> ids;
  for (const auto& content : message.content) {
    if (const auto* use = std::get_if<block::ToolUse>(&content.value)) ids.insert(use->id);
  }
  return ids;
}

// True when the message answers a call it does not make itself: the call
// stood in an earlier message.
bool answers_an_earlier_call(const Message& message) {
  // Calls made in this same message count as its own, so a result beside its call does not make
  // this true.
  const auto made = tool_use_ids(message);
  for (const auto& content : message.content) {
    const auto* result = std::get_if<block::ToolResult>(&content.value);
    if (result && !made.contains(result->tool_use_id)) return true;
  }
  return false;
}

bool answers_calls_of(const Message& answer, const Message& calls) {
  const auto ids = tool_use_ids(calls);
  for (const auto& content : answer.content) {
    const auto* result = std::get_if<block::ToolResult>(&content.value);
    if (result && ids.contains(result->tool_use_id)) return true;
  }
  return false;
}

}  // namespace

std::pair<std::string, std::vector<ImageSource>> split_result(json value) {
  if (!value.is_object()) return {jsonrpc::write_json(value), {}};
  std::vector<ImageSource> images;
  if (const auto one = value.find("_image"); one != value.end()) {
    if (auto image = tools::parse_image_block(*one)) images.push_back(std::move(*image));
    // The parse reads through the iterator, so it must come before the erase that invalidates it.
    // The member goes even when it held no valid image.
    value.erase(one);
  }
  if (const auto many = value.find("_images"); many != value.end()) {
    if (many->is_array()) {
      for (const auto& element : *many) {
        // Elements that do not parse are skipped; the others follow the "_image" one in their own
        // order.
        if (auto image = tools::parse_image_block(element)) images.push_back(std::move(*image));
      }
    }
    value.erase(many);
  }
  // Without images a "text" member gets no special treatment: {"text":"hi"} comes back as that
  // whole JSON, not as hi.
  if (images.empty()) return {jsonrpc::write_json(value), {}};
  // With an image, {"text":"hi","k":1} gives just hi and k is dropped. A "text" that is not a
  // string falls through to the JSON form.
  if (const auto text = value.find("text"); text != value.end() && text->is_string()) {
    return {text->get<std::string>(), std::move(images)};
  }
  if (!value.empty()) return {jsonrpc::write_json(value), std::move(images)};
  return {"[image]", std::move(images)};
}

void extend_with_image_blocks(const std::vector<ImageSource>& images,
                              std::vector<ContentBlock>& content) {
  for (const auto& image : images) content.emplace_back(block::Image{image});
}

std::string write_gate_directive(std::string_view tool_name) {
  // The gate in the catalogue decides, not the tool name itself. The note starts with a space
  // because it is appended straight after other text.
  if (tool_catalogue::builtin_routing(tool_name).gate != tools::ToolGate::FileWrites) return {};
  return " This is a permission gate, not a tool failure — `fs_write` and `apply_patch` are gated "
         "identically for the same path, so retrying this write with the other one will be "
         "declined the same way. Either write to a path you can already write, or stop and report "
         "that this write needs approval.";
}

std::string declined_text(std::string_view tool_name, const std::optional<std::string>& reason,
                          std::string_view message) {
  std::string text = "`" + std::string(tool_name) + "` needs your approval";
  if (reason) text += ": " + *reason;
  text += ". " + std::string(message);
  return text + write_gate_directive(tool_name);
}

void prune_context(std::vector<Message>& messages) {
  // The newest image of any tool result is the only one kept.
  block::ToolResult* image_holder = nullptr;
  // Later results overwrite the pointer, so the last one in message order wins. It marks a result,
  // not an image: a holder with two images keeps both.
  for (auto& message : messages) {
    for (auto& content : message.content) {
      auto* result = std::get_if<block::ToolResult>(&content.value);
      if (!result) continue;
      for (const auto& item : result->content) {
        if (std::holds_alternative<block::Image>(item.value)) image_holder = result;
      }
    }
  }
  std::vector<std::string*> long_texts;
  for (auto& message : messages) {
    for (auto& content : message.content) {
      auto* result = std::get_if<block::ToolResult>(&content.value);
      if (!result) continue;
      // Images are erased before pointers to this result's texts are collected below, because
      // erasing shifts the items and would leave such pointers wrong.
      if (image_holder && result != image_holder) {
        std::erase_if(result->content, [](const ContentBlock& item) {
          return std::holds_alternative<block::Image>(item.value);
        });
      }
      for (auto& item : result->content) {
        auto* text = std::get_if<block::Text>(&item.value);
        // The limit counts characters, not bytes, and a text of exactly 2000 is not long.
        if (text && base::utf8_scalar_count(text->text) > kLongText)
          long_texts.push_back(&text->text);
      }
    }
  }
  if (long_texts.size() <= kKeptWhole) return;
  // The texts are in message order, oldest first, so the last four are spared: with six long
  // texts, indexes 0 and 1 are cut.
  for (std::size_t i = 0; i + kKeptWhole < long_texts.size(); ++i) {
    std::string& text = *long_texts[i];
    // Counted before the text is overwritten. It cannot wrap below zero, since each text here has
    // more than 2000 characters: 3000 gives 2200 removed. The shortened text is under the limit,
    // so a later call does not cut it again.
    const std::size_t removed = base::utf8_scalar_count(text) - kKeptPrefix;
    text = std::string(base::first_chars(text, kKeptPrefix)) + "\n\n[…" + std::to_string(removed) +
           " earlier characters truncated to save context; re-open the source if you need the "
           "rest…]";
  }
}

std::vector<Message> compact_history(const std::vector<Message>& messages, std::uint64_t budget) {
  std::uint64_t sum = 0;
  for (const auto& message : messages) sum += estimate_tokens(message);
  // The empty check also protects the size() - 1 below from wrapping around.
  if (messages.empty() || sum <= budget) return messages;

  // The newest message always stays; older ones while the total fits.
  std::size_t first_kept = messages.size() - 1;
  std::uint64_t total = estimate_tokens(messages.back());
  // The walk stops at the first message that does not fit rather than skipping it, so what is kept
  // is an unbroken run up to the newest.
  while (first_kept > 0) {
    const std::uint64_t with_older = total + estimate_tokens(messages[first_kept - 1]);
    if (with_older > budget) break;
    total = with_older;
    --first_kept;
  }
  // Cut between whole call-and-result pairs. The newest message keeps the
  // calls it answers even past the budget; an older kept message whose calls
  // were cut goes with them.
  const std::size_t newest = messages.size() - 1;
  if (first_kept == newest && newest > 0 &&
      answers_calls_of(messages[newest], messages[newest - 1])) {
    first_kept = newest - 1;
  }
  // Moves the cut forward past results whose calls were left out, and stops at the newest message,
  // which is never dropped.
  while (first_kept > 0 && first_kept < newest && answers_an_earlier_call(messages[first_kept])) {
    ++first_kept;
  }

  std::vector<Message> kept;
  // A single message over the budget is kept with first_kept at 0 and gets no notice. Otherwise
  // first_kept is also the number of messages left out, and the notice itself is not counted
  // against the budget.
  if (first_kept > 0) {
    kept.push_back(
        Message{model_client::Role::User,
                {block::Text{"[" + std::to_string(first_kept) +
                             " earlier message(s) omitted to fit the context window]"}}});
  }
  kept.insert(kept.end(), messages.begin() + static_cast<std::ptrdiff_t>(first_kept),
              messages.end());
  return kept;
}

}  // namespace tavolen::core::task_loop
