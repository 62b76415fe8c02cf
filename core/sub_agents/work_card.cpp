/*
 * Assembles the notice text left to right from small helpers that share no state. A status check
 * comes first and yields nothing for a running sub-agent. The task then passes through a
 * summariser that walks it one UTF-8 sequence at a time, and the elapsed milliseconds become a
 * short duration. Both pieces are left out when there is nothing to show, while the outcome and
 * the link appear in each notice.
 */
#include "core/sub_agents/work_card.h"

#include <limits>
#include <vector>

#include "base/utf8.h"
#include "base/white_space.h"

namespace tavolen::core::sub_agents {
namespace {

constexpr std::size_t kSummaryLength = 60;  // Unicode scalar values

// The well-formed UTF-8 sequence at `offset` (one byte for a bad one) and
// whether it is Unicode white space.
struct Character {
  // At least 1 for malformed input, so the loop in summarise moves on past a bad byte.
  std::size_t length;
  bool white_space;
};

Character character_at(std::string_view text, std::size_t offset) {
  const base::Utf8Step step = base::utf8_decode_at(text, offset);
  if (step.code_point < 0) return {1, false};
  return {step.length, base::is_white_space(static_cast<char32_t>(step.code_point))};
}

// The task with parentheses made spaces, its words joined by single spaces
// and cut to 60 characters.
std::string summarise(std::string_view task) {
  std::string words;
  bool pending_space = false;
  std::size_t characters = 0;
  for (std::size_t offset = 0; offset < task.size() && characters < kSummaryLength;) {
    const Character character = character_at(task, offset);
    const bool separator = character.white_space || task[offset] == '(' || task[offset] == ')';
    if (separator) {
      // Separators before the first word leave no pending space, so the summary cannot start with
      // one.
      pending_space = !words.empty();
    } else {
      // The joining space counts towards the limit. After 59 characters it becomes the 60th, the
      // check below then refuses the next character, and the trailing space is trimmed on return.
      if (pending_space) {
        words += ' ';
        ++characters;
        pending_space = false;
      }
      if (characters < kSummaryLength) {
        words.append(task.substr(offset, character.length));
        ++characters;
      }
    }
    offset += character.length;
  }
  return std::string(base::trim_trailing_white_space(words));
}

std::string two_digits(std::int64_t value) {
  return (value < 10 ? "0" : "") + std::to_string(value);
}

std::string run_time(std::int64_t elapsed) {
  const std::int64_t seconds = elapsed / 1000;
  // The unit is chosen from the milliseconds, so 59'999 still reads "59s". For 7'500'000 the hours
  // are 2 and (7500 % 3600) / 60 is 5, giving "2h 05m" with the leftover seconds dropped.
  if (elapsed >= 3'600'000) {
    return std::to_string(elapsed / 3'600'000) + "h " + two_digits((seconds % 3600) / 60) + "m";
  }
  if (elapsed >= 60'000) {
    return std::to_string(elapsed / 60'000) + "m " + two_digits(seconds % 60) + "s";
  }
  return std::to_string(seconds) + "s";
}

std::string_view outcome_word(protocol::AgentStatus status) {
  switch (status) {
    case protocol::AgentStatus::kCompleted:
      return "done";
    case protocol::AgentStatus::kFailed:
      return "failed";
    // work_card_notice has already returned for kRunning, so that status does not reach this
    // branch.
    default:
      return "canceled";
  }
}

}  // namespace

std::string encode_link_component(std::string_view text) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string out;
  out.reserve(text.size());
  for (const char c : text) {
    // Plain char may be signed; without the cast a byte such as 0xC3 could be negative and index
    // outside kHex.
    const auto byte = static_cast<unsigned char>(c);
    const bool plain = (byte >= 'a' && byte <= 'z') || (byte >= 'A' && byte <= 'Z') ||
                       (byte >= '0' && byte <= '9') ||
                       std::string_view("!'*-._~").find(c) != std::string_view::npos;
    if (plain) {
      out += c;
    } else {
      out += '%';
      out += kHex[byte >> 4];
      out += kHex[byte & 0x0F];
    }
  }
  return out;
}

std::optional<std::string> work_card_notice(std::string_view task, protocol::AgentStatus status,
                                            std::optional<std::int64_t> started_at_ms,
                                            std::int64_t now_ms, const protocol::AgentId& agent_id,
                                            const protocol::ThreadId& thread_id) {
  if (status == protocol::AgentStatus::kRunning) return std::nullopt;
  std::string notice = "Helper finished";
  if (const std::string summary = summarise(task); !summary.empty()) {
    notice += " (" + summary + ")";
  }
  notice += " \u2014 ";
  notice += outcome_word(status);
  if (started_at_ms) {
    std::int64_t elapsed = 0;
    // When the difference does not fit in 64 bits, it is replaced by the largest value or by zero,
    // depending on which time is later.
    if (__builtin_sub_overflow(now_ms, *started_at_ms, &elapsed)) {
      elapsed = now_ms > *started_at_ms ? std::numeric_limits<std::int64_t>::max() : 0;
    }
    notice += " in " + run_time(elapsed < 0 ? 0 : elapsed);
  }
  // Encoding turns parentheses in an id into %28 and %29, so they cannot end the Markdown link
  // early.
  notice += ". [Open helper thread](tavolen-agent:" + encode_link_component(agent_id.str()) +
            "?thread=" + encode_link_component(thread_id.str()) + ")";
  return notice;
}

}  // namespace tavolen::core::sub_agents
