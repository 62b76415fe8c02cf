/*
 * Finds where a path really leads, including paths whose last parts do not exist yet.
 * resolve_real_path() first tidies the text, then walks it one component at a time replacing
 * links, and finally lets the system canonicalise the existing part. The walk keeps a queue of
 * pending steps and a link-free path built so far; a link's target goes back into the queue, so
 * links inside targets are followed too.
 */
#include "core/workspace/path_resolve.h"

#include <sys/stat.h>

#include <cstdlib>
#include <deque>
#include <memory>
#include <string>
#include <vector>

#include "core/workspace/path_components.h"
#include "core/workspace/path_normalize.h"

namespace tavolen::core::workspace {
namespace {

using Kind = PathComponent::Kind;

// stat() looks through links, so a link whose target is missing counts as not existing.
bool exists_following_links(const std::filesystem::path& path) {
  struct stat status {};
  return ::stat(path.c_str(), &status) == 0;
}

// A path under construction that never contains a link, "." or "..".
struct LinkFreePath {
  bool absolute = false;
  std::vector<std::string> names;

  std::filesystem::path to_path() const {
    std::string text = absolute ? "/" : "";
    for (std::size_t i = 0; i < names.size(); ++i) {
      if (i > 0) text += '/';
      text += names[i];
    }
    return std::filesystem::path(std::move(text));
  }
};

// One pending step of the walk: a component kind and, for names, its bytes.
struct Step {
  Kind kind;
  std::string name;
};

void push_front_components(std::deque<Step>& pending, const std::filesystem::path& path) {
  const auto components = components_of(path);
  // Goes backwards so that the first component ends up at the front: "sub/../x" put before a
  // waiting "f" leaves sub, "..", x, f. Names are copied, so the steps do not depend on `path`
  // staying alive.
  for (auto it = components.rbegin(); it != components.rend(); ++it) {
    pending.push_front({it->kind, std::string(it->name)});
  }
}

}  // namespace

std::optional<std::filesystem::path> real_path(const std::filesystem::path& path) {
  // Given a null buffer, realpath() allocates the result with malloc, so it must be released with
  // free.
  std::unique_ptr<char, decltype(&std::free)> resolved(::realpath(path.c_str(), nullptr),
                                                       &std::free);
  if (!resolved) return std::nullopt;
  return std::filesystem::path(resolved.get());
}

std::optional<std::filesystem::path> canonicalize_existing(const std::filesystem::path& path) {
  std::vector<std::string> missing;  // nearest the leaf first
  std::filesystem::path current = path;
  for (;;) {
    if (exists_following_links(current)) {
      std::optional<std::filesystem::path> result = real_path(current);
      if (!result) return std::nullopt;
      for (auto name = missing.rbegin(); name != missing.rend(); ++name) *result /= *name;
      return result;
    }
    auto components = components_of(current);
    if (components.empty() || components.back().kind != Kind::Normal) return std::nullopt;
    // Copied before `current` is replaced below, as the component only views its text. Each round
    // drops one name, so the loop ends.
    missing.emplace_back(components.back().name);
    components.pop_back();
    if (components.empty() && !current.native().starts_with('/')) {
      // A relative single name has only the empty path above it, which never exists.
      return std::nullopt;
    }
    current = path_from(components);
  }
}

std::optional<std::filesystem::path> resolve_symlinks(const std::filesystem::path& path,
                                                      int budget) {
  if (budget <= 0) return std::nullopt;
  std::deque<Step> pending;
  push_front_components(pending, path);
  LinkFreePath built;
  while (!pending.empty()) {
    Step step = std::move(pending.front());
    pending.pop_front();
    switch (step.kind) {
      case Kind::Root:
        built = LinkFreePath{true, {}};
        continue;
      case Kind::Current:
        continue;
      case Kind::Parent:
        // `built` holds no link, so its lexical parent is its real parent.
        if (!built.names.empty()) built.names.pop_back();
        continue;
      case Kind::Normal:
        break;
    }
    built.names.push_back(std::move(step.name));
    const std::filesystem::path so_far = built.to_path();
    struct stat status {};
    // lstat() examines the link itself and not its target. A name that does not exist fails here
    // and simply stays in the path.
    if (::lstat(so_far.c_str(), &status) != 0 || !S_ISLNK(status.st_mode)) continue;

    // Counts before reading the link: a budget of 16 is down to 1 after 15 links, and the 16th
    // brings it to 0 and fails.
    if (--budget == 0) return std::nullopt;
    std::error_code error;
    const std::filesystem::path target = std::filesystem::read_symlink(so_far, error);
    if (error) return std::nullopt;
    built.names.pop_back();  // the link is replaced by its target
    // An absolute target starts again from the root. A relative one continues from the folder that
    // held the link, which is what `built` names after the pop.
    if (target.is_absolute()) built = LinkFreePath{true, {}};
    push_front_components(pending, target);
  }
  return built.to_path();
}

std::optional<std::filesystem::path> resolve_real_path(const std::filesystem::path& path) {
  std::optional<std::filesystem::path> resolved =
      resolve_symlinks(normalize_path(path), kSymlinkBudget);
  if (!resolved) return std::nullopt;
  if (auto canonical = canonicalize_existing(*resolved)) return canonical;
  // Reached when canonicalising fails, for instance for a relative path with no existing ancestor;
  // the link-free path is still an answer.
  return resolved;
}

}  // namespace tavolen::core::workspace
