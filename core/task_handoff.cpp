/*
 * Writes approved work into a Markdown task file and points the spawn's arguments at it.
 * prepare_task_handoff gathers the fields, creates the file under a free name and returns a
 * PendingTaskHandoff. The caller then spawns with its spawn_args() and calls link_agent once the
 * agent's id is known, or rollback to take the file back. The stored fields let link_agent render
 * the file again, and the stored identity lets rollback recognize it, so link_agent has to renew
 * that identity after replacing the file.
 */
#include "core/task_handoff.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unicode/unistr.h>
#include <yaml-cpp/yaml.h>

#include <chrono>
#include <ctime>
#include <system_error>
#include <utility>

#include "base/error.h"
#include "base/file.h"
#include "base/io_error_of.h"
#include "base/temporary_file.h"
#include "base/utf8.h"
#include "base/white_space.h"
#include "base/yaml_text.h"

namespace tavolen::core::task_handoff {

namespace fs = std::filesystem;
using nlohmann::json;

namespace {

constexpr std::string_view kFallbackTitle = "New task";

std::string system_text(const base::Error& error) { return base::io_error_of(error).message; }
std::string system_text(std::error_code code) { return base::IoError::from(code).message; }

// Path bytes need not be UTF-8 on Linux, while nlohmann's dump() throws on invalid UTF-8 by
// default, so paths are converted before they enter JSON or a message.
std::string lossy(const fs::path& path) { return base::to_lossy_utf8(path.native()); }

std::string trimmed(std::string_view text) { return std::string(base::trim_white_space(text)); }

// The first of "task_title", "label" and "task" that is a string, trimmed; a
// blank one is not passed over for a later member.
std::string title_of(const json& args) {
  if (args.is_object()) {
    // A null or numeric member is passed over, a blank string is not: {"task_title": null,
    // "label": "Scan"} gives "Scan", but {"task_title": " ", "label": "Scan"} gives "New task".
    for (const char* name : {"task_title", "label", "task"}) {
      const auto found = args.find(name);
      if (found == args.end() || !found->is_string()) continue;
      auto title = trimmed(found->get_ref<const std::string&>());
      return title.empty() ? std::string(kFallbackTitle) : title;
    }
  }
  return std::string(kFallbackTitle);
}

// Absent, non-string and blank members all come back as the same empty string, so callers cannot
// tell them apart.
std::string string_member(const json& args, const char* name) {
  if (!args.is_object()) return {};
  const auto found = args.find(name);
  if (found == args.end() || !found->is_string()) return {};
  return trimmed(found->get_ref<const std::string&>());
}

// Drops blank and non-string items and keeps the order and any duplicates of the rest.
std::vector<std::string> goals_of(const json& args) {
  std::vector<std::string> goals;
  if (!args.is_object()) return goals;
  const auto found = args.find("goals");
  if (found == args.end() || !found->is_array()) return goals;
  for (const auto& item : *found) {
    if (!item.is_string()) continue;
    auto goal = trimmed(item.get_ref<const std::string&>());
    if (!goal.empty()) goals.push_back(std::move(goal));
  }
  return goals;
}

// The todo root's last component when it is a plain name in valid UTF-8; a
// trailing separator does not hide it.
std::string workstream_of(const fs::path& todo_root) {
  // filename() is empty for a path ending in "/", so "/srv/app/" is cut to "/srv/app" first. The
  // size check keeps a bare "/" from being emptied.
  std::string native = todo_root.native();
  while (native.size() > 1 && native.back() == '/') native.pop_back();
  std::string last = fs::path(native).filename().native();
  if (last.empty() || last == "." || last == ".." || last == "/" || !base::is_valid_utf8(last)) {
    return {};
  }
  return last;
}

std::string working_instructions(const std::string& title, const std::string& request,
                                 const fs::path& task_file) {
  return "Plan and execute the task \"" + title + "\".\n\nOriginal request:\n" + request +
         "\n\nWork from the shared project task file at " + lossy(task_file) +
         ". Read that file and the relevant project files before changing "
         "anything. Keep the task file valid: preserve its frontmatter and the ## Goals, ## What "
         "you review, and ## Timeline sections. Use the goals in that task as the execution "
         "contract. Set tavolen_phase to executing after planning, check goals off as they are "
         "completed, and keep the task current while you work. Finish with status done and "
         "assignee user. Use blocked or needs_review and assign the task to user only when user "
         "action is genuinely required.";
}

// Works on a copy, so the caller's arguments stay as given. Members not named here pass through,
// while "task" is replaced by instructions that quote the original request.
json handed_off_args(const json& args, const std::string& title, const fs::path& task_file,
                     const fs::path& scope_root) {
  // Indexing a JSON string or number by key would throw, so such arguments go back unchanged and
  // without a task path.
  if (!args.is_object()) return args;
  json rewritten = args;
  rewritten["task"] = working_instructions(title, string_member(args, "task"), task_file);
  rewritten["_tavolen_todo_path"] = lossy(task_file);
  rewritten["scope"] = "active_root_only";
  rewritten["_tavolen_scope_root"] = lossy(scope_root);
  return rewritten;
}

std::string upper_first_character(std::string_view piece) {
  const std::size_t head = base::utf8_sequence_length(piece, 0);
  if (head == 0) return std::string(piece);
  std::string upper;
  icu::UnicodeString::fromUTF8(piece.substr(0, head)).toUpper().toUTF8String(upper);
  return upper + std::string(piece.substr(head));
}

void emit_entry(YAML::Emitter& out, const char* key, const std::string& value) {
  out << YAML::Key << key << YAML::Value;
  base::emit_text(out, value);
}

// lstat looks at the entry itself, so a symbolic link put under the name is not mistaken for the
// file it points to. The change time is included because an inode number can be reused after a
// removal; it also means that a later edit gives the file a different identity.
std::optional<FileIdentity> identity_of(const fs::path& path) {
  struct stat status {};
  if (::lstat(path.c_str(), &status) != 0) return std::nullopt;
  return FileIdentity{status.st_dev, status.st_ino, status.st_ctim.tv_sec, status.st_ctim.tv_nsec};
}

// Writes the whole file under a temporary name and gives it the first free
// name "<slug>.md", "<slug>-2.md", ...: a name that exists is never opened.
std::expected<std::pair<fs::path, FileIdentity>, std::string> create_task_file(
    const fs::path& folder, const std::string& slug, const PendingTaskHandoff::Fields& fields) {
  constexpr std::string_view kAddFailed = "Could not add the task to this project's Todo: ";
  // The temporary file is created in the destination folder itself, because a rename cannot cross
  // file systems.
  auto directory = base::FileDescriptor::open(folder, O_PATH | O_DIRECTORY);
  if (!directory) return std::unexpected(std::string(kAddFailed) + system_text(directory.error()));
  auto pending = base::TemporaryFile::create_in(directory->get(), slug + ".md", 0666);
  if (!pending) return std::unexpected(std::string(kAddFailed) + system_text(pending.error()));
  // No agent exists yet, so the id is left out until link_agent writes the file again.
  const std::string text = render_task_file(fields, std::nullopt);
  auto written = base::write_all((*pending)->fd(), text);
  // Not flushed: the file is renamed into place whole, and a task lost to a
  // crash right after it is no worse than one never handed off.
  if (written) written = (*pending)->close();
  if (!written) {
    return std::unexpected("Could not write the new Todo task: " + system_text(written.error()));
  }
  // Tries names until one is free: with "plan.md" and "plan-2.md" taken, the third round claims
  // "plan-3.md". A taken name just moves on to the next number, while a real error ends the
  // search.
  for (std::uint64_t k = 1;; ++k) {
    const std::string name = k == 1 ? slug + ".md" : slug + "-" + std::to_string(k) + ".md";
    auto claimed = (*pending)->rename_if_absent(name);
    if (!claimed) return std::unexpected(std::string(kAddFailed) + system_text(claimed.error()));
    if (!*claimed) continue;
    // Taken right after the claim, so a file that takes the name later
    // (even on a reused inode) is told apart.
    const fs::path path = folder / name;
    return std::pair{path, identity_of(path).value_or(FileIdentity{})};
  }
}

}  // namespace

// Each byte outside A-Z, a-z and 0-9 acts as a separator, including the bytes of accented letters:
// "Café menu!" gives "caf-menu". A title without ASCII letters or digits gives "new-task".
std::string task_slug(std::string_view title) {
  std::string slug;
  bool pending_dash = false;
  for (const char c : title) {
    const bool letter = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
    const bool digit = c >= '0' && c <= '9';
    if (!letter && !digit) {
      // The dash is only noted here and written before the next letter or digit. Leading
      // separators find an empty slug and are dropped, and trailing ones are never written.
      pending_dash = !slug.empty();
      continue;
    }
    if (pending_dash) slug += '-';
    pending_dash = false;
    slug += letter && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
  }
  return slug.empty() ? "new-task" : slug;
}

std::string rfc3339_seconds(std::int64_t ms) {
  // Integer division rounds toward zero, so a negative remainder takes one more second off: -1 ms
  // becomes second -1, 1969-12-31T23:59:59Z, while -1000 ms has no remainder and stays at -1.
  std::time_t seconds = static_cast<std::time_t>(ms / 1000 - (ms % 1000 < 0 ? 1 : 0));
  std::tm utc{};
  // Years outside 0 to 9999 would break the four-digit year of the format, so they are handled
  // like a failed conversion.
  if (::gmtime_r(&seconds, &utc) == nullptr || utc.tm_year + 1900 > 9999 ||
      utc.tm_year + 1900 < 0) {
    seconds = std::chrono::system_clock::to_time_t(std::chrono::system_clock::now());
    ::gmtime_r(&seconds, &utc);
  }
  char text[32];
  const std::size_t length = std::strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%SZ", &utc);
  return std::string(text, length);
}

// Builds the complete file from the fields alone and never reads the disk, so the first version
// and the linked one differ just by the agent id.
std::string render_task_file(const PendingTaskHandoff::Fields& fields,
                             const std::optional<protocol::AgentId>& agent_id) {
  YAML::Emitter out;
  out << YAML::BeginMap;
  emit_entry(out, "type", "project_task");
  out << YAML::Key << "agent_managed" << YAML::Value << true;
  emit_entry(out, "title", fields.title);
  emit_entry(out, "workstream", fields.workstream);
  emit_entry(out, "status", "in_progress");
  emit_entry(out, "assignee", "tavolen");
  emit_entry(out, "created", fields.created);
  // The creation time serves here as well, and link_agent does not move it forward.
  emit_entry(out, "updated", fields.created);
  emit_entry(out, "tavolen_mode", "execute");
  emit_entry(out, "tavolen_phase", "planning");
  if (agent_id) emit_entry(out, "tavolen_agent_id", agent_id->str());
  out << YAML::EndMap;

  std::string goal_lines;
  // Newlines go between goals, not after the last, as the section text adds its own blank lines.
  // Without goals the heading stays with nothing under it.
  for (const auto& goal : fields.goals) {
    if (!goal_lines.empty()) goal_lines += '\n';
    goal_lines += "- [ ] " + goal;
  }
  return "---\n" + std::string(out.c_str()) + "\n---\n\n## Goals\n\n" + goal_lines +
         "\n\n## What you review\n\n" + fields.review_artifact + "\n\n## Timeline\n\n### " +
         fields.created +
         "\n\n- agent: You\n- agent_flavor: user\n- action: Handed this task off to Tavolen\n";
}

// The path and spawn arguments stay unset in the fields until the file exists, since the final
// name is known only after a free one has been claimed.
std::expected<PendingTaskHandoff, std::string> prepare_task_handoff(const fs::path& todo_root,
                                                                    const fs::path& scope_root,
                                                                    const json& spawn_args,
                                                                    std::int64_t now_ms) {
  PendingTaskHandoff::Fields fields{.title = title_of(spawn_args),
                                    .workstream = workstream_of(todo_root),
                                    .goals = goals_of(spawn_args),
                                    .review_artifact = string_member(spawn_args, "review_artifact"),
                                    .created = rfc3339_seconds(now_ms)};
  const fs::path folder = todo_root / kTodoFolder;
  std::error_code error;
  // A folder that already exists is not an error, so repeated hand-offs share it.
  fs::create_directories(folder, error);
  if (error)
    return std::unexpected("Could not create this project's Todo folder: " + system_text(error));

  auto created = create_task_file(folder, task_slug(fields.title), fields);
  if (!created) return std::unexpected(std::move(created).error());
  auto [path, identity] = std::move(*created);
  // Has to run before the next line, which moves the path away.
  fields.spawn_args = handed_off_args(spawn_args, fields.title, path, scope_root);
  fields.path = std::move(path);
  return PendingTaskHandoff(std::move(fields), identity);
}

// Renders the whole file again from the stored fields instead of patching the text on disk. An
// empty optional means success; otherwise it holds the warning to show.
std::optional<std::string> PendingTaskHandoff::link_agent(const protocol::AgentId& agent_id) {
  const std::string text = render_task_file(fields_, agent_id);
  if (auto replaced = base::replace_file(fields_.path, text, 0666); !replaced) {
    return "Tavolen started, but the Todo task could not be linked to it: " +
           system_text(replaced.error());
  }
  // The file now standing under the name is the linked one.
  identity_ = identity_of(fields_.path).value_or(FileIdentity{});
  return std::nullopt;
}

void PendingTaskHandoff::rollback() const {
  const auto identity = identity_of(fields_.path);
  // A file that was removed, replaced or edited since no longer matches the stored identity and is
  // left alone.
  if (!identity || *identity != identity_) return;
  std::error_code ignored;
  fs::remove(fields_.path, ignored);
}

std::string PendingTaskHandoff::project_name() const {
  std::string name;
  std::size_t start = 0;
  const std::string_view workstream = fields_.workstream;
  // Runs one step past the end so that the end closes the last piece; the size test comes first,
  // so that position is never read. For "_my--app" the cuts fall at 0, 3, 4 and 8, and the empty
  // pieces at 0 and 4 are skipped, giving "My App".
  for (std::size_t i = 0; i <= workstream.size(); ++i) {
    if (i < workstream.size() && workstream[i] != '-' && workstream[i] != '_') continue;
    const std::string_view piece = workstream.substr(start, i - start);
    start = i + 1;
    if (piece.empty()) continue;
    if (!name.empty()) name += ' ';
    name += upper_first_character(piece);
  }
  return name;
}

}  // namespace tavolen::core::task_handoff
