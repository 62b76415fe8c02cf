#pragma once

// The small context fragments, each built with its fields given directly.

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "core/context/contextual_user_fragment.h"

namespace tavolen::core::context {

// The running system's names and the working directory.
class EnvironmentFragment final : public ContextualUserFragment {
 public:
  explicit EnvironmentFragment(std::filesystem::path cwd) : cwd_(std::move(cwd)) {}
  std::string_view marker() const override { return "env"; }
  std::optional<std::string> body() const override;

 private:
  std::filesystem::path cwd_;
};

// The user's profile document, read when rendered.
class CoreMemoryFragment final : public ContextualUserFragment {
 public:
  explicit CoreMemoryFragment(std::optional<std::filesystem::path> path) : path_(std::move(path)) {}
  std::string_view marker() const override { return "core_memory"; }
  std::optional<std::string> body() const override;

 private:
  std::optional<std::filesystem::path> path_;
};

class RecentEpisodicFragment final : public ContextualUserFragment {
 public:
  explicit RecentEpisodicFragment(std::vector<std::string> lines) : lines_(std::move(lines)) {}
  std::string_view marker() const override { return "recent_episodic"; }
  std::optional<std::string> body() const override;

 private:
  std::vector<std::string> lines_;
};

// The permission text of the effective profile; renders even when empty.
class PermissionProfileFragment final : public ContextualUserFragment {
 public:
  explicit PermissionProfileFragment(std::string text) : text_(std::move(text)) {}
  std::string_view marker() const override { return "permissions"; }
  std::optional<std::string> body() const override { return text_; }

 private:
  std::string text_;
};

// The chosen flavor's instructions.
class AgentRoleFragment final : public ContextualUserFragment {
 public:
  explicit AgentRoleFragment(std::string text) : text_(std::move(text)) {}
  std::string_view marker() const override { return "agent_role"; }
  std::optional<std::string> body() const override;

 private:
  std::string text_;
};

// The current topic's page: title, summary and known facts, capped at
// `kTopicPageLimit` characters.
class TopicPageFragment final : public ContextualUserFragment {
 public:
  static constexpr std::size_t kTopicPageLimit = 6000;

  TopicPageFragment(std::string title, std::string summary, std::vector<std::string> facts)
      : title_(std::move(title)), summary_(std::move(summary)), facts_(std::move(facts)) {}
  std::string_view marker() const override { return "topic_page"; }
  std::optional<std::string> body() const override;

 private:
  std::string title_;
  std::string summary_;
  std::vector<std::string> facts_;
};

// Hosts the user always allowed.
class NetworkRuleFragment final : public ContextualUserFragment {
 public:
  explicit NetworkRuleFragment(std::vector<std::string> hosts) : hosts_(std::move(hosts)) {}
  std::string_view marker() const override { return "network_rules"; }
  std::optional<std::string> body() const override;

 private:
  std::vector<std::string> hosts_;
};

// The installed skills, one line each.
class AvailableSkillsFragment final : public ContextualUserFragment {
 public:
  explicit AvailableSkillsFragment(std::string text) : text_(std::move(text)) {}
  std::string_view marker() const override { return "available_tools"; }
  std::optional<std::string> body() const override;

 private:
  std::string text_;
};

}  // namespace tavolen::core::context
