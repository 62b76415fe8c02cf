#include "core/chat/thread_title.h"

#include <utility>

#include "base/truncate_chars.h"
#include "base/white_space.h"
#include "core/model_client/provider_client.h"
#include "core/threads/thread_store.h"
#include "core/turn_machinery/model_choice.h"
#include "runtime/task.h"

namespace tavolen::core::chat {

namespace {

// Peels white space and double quotes off both ends until neither is left,
// so an answer of nothing but quotes and spaces comes out empty.
std::string_view strip_quotes_and_space(std::string_view text) {
  for (;;) {
    std::string_view inner = base::trim_white_space(text);
    while (!inner.empty() && inner.front() == '"') inner.remove_prefix(1);
    while (!inner.empty() && inner.back() == '"') inner.remove_suffix(1);
    if (inner.size() == text.size()) return inner;
    text = inner;
  }
}

std::string_view first_line(std::string_view text) {
  const auto end = text.find('\n');
  if (end == std::string_view::npos) return text;
  std::string_view line = text.substr(0, end);
  if (line.ends_with('\r')) line.remove_suffix(1);
  return line;
}

// The text deltas of the answer joined in order; error items and every other
// kind of event are passed over.
runtime::Awaitable<std::string> answer_text(model_client::ModelEventStream stream) {
  std::string answer;
  for (;;) {
    auto polling = stream.poll_next();
    auto item = co_await std::move(polling);
    if (!item) break;
    if (!*item) continue;
    if (const auto* delta = std::get_if<model_client::event::TextDelta>(&**item)) {
      answer += delta->text;
    }
  }
  co_return answer;
}

}  // namespace

std::string thread_title_request_text(std::string_view user_text) {
  return "User: " + base::truncate_chars(user_text, kTitleInputChars);
}

std::optional<std::string> clean_thread_title(std::string_view answer) {
  // The quotes are peeled again after the cut, so a quoted title followed
  // by a line of explanation loses its closing quote too.
  const std::string_view title = strip_quotes_and_space(first_line(strip_quotes_and_space(answer)));
  if (title.empty()) return std::nullopt;
  return base::truncate_chars(title, kTitleChars);
}

runtime::Awaitable<void> generate_thread_title(
    std::shared_ptr<turn_machinery::TurnMachinery> machinery, protocol::ThreadId thread_id,
    std::string user_text, model_client::ModelOptions options) {
  if (!machinery->provider()) co_return;
  model_client::ModelPrompt prompt{
      {model_client::Message{model_client::Role::User,
                             {model_client::block::Text{thread_title_request_text(user_text)}}}},
      std::string(kThreadTitleSystem)};
  auto calling = machinery->provider()->stream(std::move(prompt), {}, std::move(options));
  auto stream = co_await std::move(calling);
  if (!stream) co_return;
  auto reading = answer_text(std::move(*stream));
  const std::string answer = co_await std::move(reading);
  const auto title = clean_thread_title(answer);
  if (!title) co_return;
  // A failed rename still announces the title: the list reloads either way.
  (void)machinery->stores().sessions.rename(thread_id, *title);
  machinery->publish(jsonrpc::JsonRpcNotification{
      std::string(kThreadTitledMethod),
      jsonrpc::Value{{"threadId", thread_id.str()}, {"title", *title}}});
}

void start_thread_title(const runtime::Executor& executor,
                        const std::shared_ptr<turn_machinery::TurnMachinery>& machinery,
                        const std::shared_ptr<threads::ThreadStore>& threads,
                        const protocol::ThreadId& thread_id, const std::string& user_text) {
  if (threads) {
    const auto title = threads->title_of(thread_id);
    if (title) {
      const auto& stored = *title;
      if (stored && !base::is_blank(*stored)) return;
    }
  }
  auto titling = generate_thread_title(machinery, thread_id, user_text,
                                       turn_machinery::turn_model_config(*machinery, thread_id));
  runtime::spawn(executor, std::move(titling)).detach();
}

}  // namespace tavolen::core::chat
