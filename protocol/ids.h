#pragma once

#include <fmt/core.h>

#include <algorithm>
#include <cstddef>
#include <functional>
#include <optional>
#include <ostream>
#include <string>
#include <string_view>
#include <utility>

namespace tavolen::protocol {

// An owned text naming something; Tag keeps agent, thread and turn ids
// apart as types. Any text is accepted: nothing is validated on creation.
template <class Tag>
class BasicId {
 public:
  BasicId() = default;
  explicit BasicId(std::string text) : text_(std::move(text)) {}
  explicit BasicId(std::string_view text) : text_(text) {}
  explicit BasicId(const char* text) : text_(text) {}

  const std::string& str() const { return text_; }
  std::string to_string() const { return text_; }

  friend bool operator==(const BasicId&, const BasicId&) = default;
  friend auto operator<=>(const BasicId&, const BasicId&) = default;

  // The text form is the held string exactly; stream formatting flags such as
  // width or fill are deliberately ignored.
  friend std::ostream& operator<<(std::ostream& out, const BasicId& id) {
    out.width(0);
    return out.write(id.text_.data(), static_cast<std::streamsize>(id.text_.size()));
  }

 private:
  std::string text_;
};

struct ThreadIdTag {};
struct TurnIdTag {};
struct AgentIdTag {};

using ThreadId = BasicId<ThreadIdTag>;
using TurnId = BasicId<TurnIdTag>;

// The form of every thread id the core makes: "th_" and 32 lowercase hex
// digits. A thread id read from outside (the wire, a stored text) is held
// to it once, where it is read, before it names a row, a file or an actor.
inline bool has_thread_id_form(std::string_view text) {
  constexpr std::string_view kPrefix = "th_";
  if (text.size() != kPrefix.size() + 32 || !text.starts_with(kPrefix)) return false;
  return std::ranges::all_of(text.substr(kPrefix.size()), [](char c) {
    return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f');
  });
}

// The thread id `text` names when it has that form; none otherwise.
inline std::optional<ThreadId> thread_id_of_form(std::string_view text) {
  if (!has_thread_id_form(text)) return std::nullopt;
  return ThreadId(text);
}

inline constexpr std::string_view kSupervisorAgentId = "agent:root";
// Chat roots are named this prefix followed by their thread id.
inline constexpr std::string_view kChatRootPrefix = "agent:root:";
inline constexpr std::string_view kUserActorId = "actor:user";

class AgentId : public BasicId<AgentIdTag> {
 public:
  using BasicId<AgentIdTag>::BasicId;
  AgentId() = default;

  static AgentId supervisor() { return AgentId(kSupervisorAgentId); }
  static AgentId user() { return AgentId(kUserActorId); }

  static AgentId root_for_thread(const ThreadId& thread) {
    std::string text(kChatRootPrefix);
    text += thread.str();
    return AgentId(std::move(text));
  }

  // Whether this id speaks for the user: the supervisor itself or any id with
  // the chat-root prefix (even one naming no thread yet).
  bool is_supervisor_or_chat_root() const {
    return str() == kSupervisorAgentId || str().starts_with(kChatRootPrefix);
  }

  // Whether this id names a thread's chat root: the prefix and a thread.
  bool is_chat_root() const { return chat_root_thread().has_value(); }

  // The thread whose chat root this id names, or none. The rest after the
  // prefix is taken as is (it may contain colons) but must not be empty.
  std::optional<ThreadId> chat_root_thread() const {
    const std::string& text = str();
    if (text.size() <= kChatRootPrefix.size() || !text.starts_with(kChatRootPrefix)) {
      return std::nullopt;
    }
    return ThreadId(std::string_view(text).substr(kChatRootPrefix.size()));
  }
};

}  // namespace tavolen::protocol

template <class Tag>
struct std::hash<tavolen::protocol::BasicId<Tag>> {
  std::size_t operator()(const tavolen::protocol::BasicId<Tag>& id) const noexcept {
    return std::hash<std::string>{}(id.str());
  }
};

template <>
struct std::hash<tavolen::protocol::AgentId> {
  std::size_t operator()(const tavolen::protocol::AgentId& id) const noexcept {
    return std::hash<std::string>{}(id.str());
  }
};

// Ids are written into log lines and messages as their text.
template <class Tag>
struct fmt::formatter<tavolen::protocol::BasicId<Tag>> : fmt::formatter<std::string_view> {
  auto format(const tavolen::protocol::BasicId<Tag>& id, fmt::format_context& context) const {
    return fmt::formatter<std::string_view>::format(id.str(), context);
  }
};

template <>
struct fmt::formatter<tavolen::protocol::AgentId>
    : fmt::formatter<tavolen::protocol::BasicId<tavolen::protocol::AgentIdTag>> {};
