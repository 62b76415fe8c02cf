/*
 * Turns watch results into text messages on a channel. Both handlers skip a WatchError and walk an
 * event's paths in order; one sends the whole path unless it is excluded, the other the first name
 * below the skills folder. Repeats are not merged, so two changes in one skill offer its name
 * twice.
 */
#include "core/change_watch/path_filters.h"

#include <variant>

#include "base/utf8.h"

namespace tavolen::core::change_watch {

namespace {

void offer(runtime::Sender<std::string>& sender, std::string text) { sender.try_send(text); }

}  // namespace

bool is_excluded_change(std::string_view path) {
  // The folder tests need a slash on both sides: /v/.git/index is excluded, while /v/.git itself
  // and /v/.gitignore are not.
  return path.ends_with("tavolen.db") || path.find("tavolen.db-") != std::string_view::npos ||
         path.find("/sessions/") != std::string_view::npos ||
         path.find("/snapshots/") != std::string_view::npos ||
         path.find("/.git/") != std::string_view::npos ||
         path.find(".DS_Store") != std::string_view::npos;
}

void forward_changed_paths(const WatchResult& result, runtime::Sender<std::string>& sender) {
  const auto* event = std::get_if<WatchEvent>(&result);
  if (!event) return;
  for (const std::string& path : event->paths) {
    std::string text = base::to_lossy_utf8(path);
    if (!is_excluded_change(text)) offer(sender, std::move(text));
  }
}

SkillNameForwarder::SkillNameForwarder(const std::filesystem::path& skills_dir,
                                       runtime::Sender<std::string> sender)
    : sender_(std::move(sender)) {
  std::filesystem::path normal = skills_dir.lexically_normal();
  // Normalising keeps a trailing slash, so /v/skills/ has no filename until it is cut to /v/skills
  // here; skill_of expects the slash after the prefix.
  if (!normal.has_filename()) normal = normal.parent_path();
  if (!normal.filename().empty() && normal.filename() != "." && normal.filename() != "..") {
    skills_dir_ = normal.string();
  }
}

std::optional<std::string> SkillNameForwarder::skill_of(std::string_view path) const {
  if (!skills_dir_) return std::nullopt;
  // The slug comes from the path relative to the folder itself, so a folder
  // above it with the same name does not decide.
  const std::string_view folder = *skills_dir_;
  // With the folder /v/skills, /v/skills-old/a fails on the '-' after the prefix. The size test
  // keeps that index in range.
  if (!path.starts_with(folder) || path.size() <= folder.size() || path[folder.size()] != '/') {
    return std::nullopt;
  }
  std::string_view rest = path.substr(folder.size());
  while (rest.starts_with('/')) rest.remove_prefix(1);
  // Without a further slash the whole rest is taken, so a file directly in the folder yields its
  // own name.
  const std::string_view slug = rest.substr(0, rest.find('/'));
  if (slug.empty()) return std::nullopt;
  return base::to_lossy_utf8(slug);
}

void SkillNameForwarder::operator()(const WatchResult& result) {
  const auto* event = std::get_if<WatchEvent>(&result);
  if (!event) return;
  for (const std::string& path : event->paths) {
    if (auto slug = skill_of(path)) offer(sender_, std::move(*slug));
  }
}

}  // namespace tavolen::core::change_watch
