/*
 * Describes the user's open editors, browser tabs and terminals as text for a model. body() walks
 * the snapshot's three lists, LineRenderer turns an element into one line and, for tabs and
 * terminals, looks up owner and workspace group, and the lines are set into that section's
 * template. While rendering, the shared Notes record which remarks were used, and body() then adds
 * the paragraphs that explain them. Malformed elements and empty sections are left out, and with
 * no section left there is no text at all.
 */
#include "core/ui_context/ui_context_fragment.h"

#include <functional>
#include <vector>

#include "core/ui_context/ui_context_store.h"

namespace tavolen::core::ui_context {

namespace {

constexpr std::string_view kUserActor = "actor:user";

// The {} marks where body() puts the lines. A section text needs this marker, since its position
// is used without a check.
constexpr std::string_view kEditorsSection =
    "- Open markdown files in the editor:\n{}\n  When the user says \"this note\"/\"the open "
    "file\"/\"the editor\", or asks to write/edit without naming a file, edit the ACTIVE note IN "
    "PLACE (fs_write/apply_patch to that exact path) — do not create a new file.";
constexpr std::string_view kTabsSection =
    "- Open browser tabs:\n{}\n  The browser_* tools act on the ACTIVE tab. To act on a different "
    "open tab, call `browser_activate_tab` with its id first, then browser_snapshot/click/type.";
constexpr std::string_view kTerminalsSection =
    "- Open terminals:\n{}\n  Call `terminal_read` (with a terminal id) to read everything shown "
    "there — the full scrollback the user sees, including what they typed and any program's "
    "output (e.g. a Claude Code session). Commands you run with shell_run also appear there.";
constexpr std::string_view kOwnershipParagraph =
    "Ownership: a tab/terminal marked \"owned by …\" has that actor as its single WRITER. You may "
    "READ any surface as context; writing one another actor owns (e.g. \"controlled by you (the "
    "user)\") will request control, which the user must approve before your write proceeds.";
constexpr std::string_view kWorkspaceParagraph =
    "Workspace groups: a surface marked \"in …'s workspace\" was created in another actor's "
    "per-agent group — it stays isolated to that workspace by default even if you currently own "
    "it. Don't move a surface between groups unless asked.";
constexpr std::string_view kCombineParagraph =
    "You can combine these surfaces in one task — e.g. read a browser tab with browser_read and "
    "write the result into the open note with fs_write, or run a command in the terminal and "
    "summarize it in the note. Any NEW note or document you create should be written in the "
    "current scope root: the project root when the active editor is inside a project, otherwise "
    "the global vault root.";

// Which remarks occur in the lines made so far; an explaining paragraph is added for a remark that
// was used.
struct Notes {
  bool owner = false;
  bool workspace = false;
};

// A missing member and one that is not a string both read as empty text, which callers treat as
// not given.
std::string text_member(const nlohmann::json& element, const char* name) {
  const auto found = element.find(name);
  return (found != element.end() && found->is_string()) ? found->get<std::string>() : "";
}

std::string active_mark(const nlohmann::json& element) {
  const auto active = element.find("active");
  // The type is tested before get<bool>, which throws on another type; a 1 or "true" gives no
  // mark.
  const bool is_active = active != element.end() && active->is_boolean() && active->get<bool>();
  return is_active ? " (active)" : "";
}

// Holds references, so owners, groups and notes must outlive it. The line methods are const yet
// can still raise flags in notes_, because that is a reference member.
class LineRenderer {
 public:
  LineRenderer(const std::map<std::string, std::string>& owners,
               const std::map<std::string, std::string>& groups, Notes& notes)
      : owners_(owners), groups_(groups), notes_(notes) {}

  std::optional<std::string> editor(const nlohmann::json& element) const {
    if (!element.is_object()) return std::nullopt;
    const auto path = element.find("path");
    if (path == element.end() || !path->is_string()) return std::nullopt;
    return "    `" + path->get<std::string>() + "`" + active_mark(element);
  }

  // For id 3, name "build" and active true the line is [terminal 3] "build" (active), indented by
  // four spaces, and the remarks are looked up under terminal/3.
  std::optional<std::string> terminal(const nlohmann::json& element) const {
    const auto id = id_of(element);
    if (!id) return std::nullopt;
    const std::string name = text_member(element, "name");
    const std::string name_part = name.empty() ? "" : " \"" + name + "\"";
    return "    [terminal " + std::to_string(*id) + "]" + name_part + active_mark(element) +
           notes_for("terminal/" + std::to_string(*id));
  }

  std::optional<std::string> browser_tab(const nlohmann::json& element) const {
    const auto id = id_of(element);
    if (!id) return std::nullopt;
    const std::string title = text_member(element, "title");
    const std::string url = text_member(element, "url");
    // A tab without a title shows its address alone, with no dash before it.
    const std::string description = title.empty() ? url : title + " — " + url;
    return "    [tab " + std::to_string(*id) + "]" + active_mark(element) + " " + description +
           notes_for("browser.tab/" + std::to_string(*id));
  }

 private:
  static std::optional<std::uint64_t> id_of(const nlohmann::json& element) {
    if (!element.is_object()) return std::nullopt;
    const auto id = element.find("id");
    return id == element.end() ? std::nullopt : non_negative_integer(*id);
  }

  // A resource without an owner entry gets no owner remark. Both remarks can apply: a surface the
  // user controls in the group of agent:a ends in " — controlled by you (the user) (in agent:a's
  // workspace)".
  std::string notes_for(const std::string& resource) const {
    const auto owner = owners_.find(resource);
    std::string owner_note;
    if (owner != owners_.end()) {
      owner_note = owner->second == kUserActor ? " — controlled by you (the user)"
                                               : " — owned by " + owner->second;
    }
    const std::string workspace_note =
        note_of_workspace(resource, owner == owners_.end() ? nullptr : &owner->second);
    // Flags are combined with or, so a later line without remarks does not clear them.
    notes_.owner = notes_.owner || !owner_note.empty();
    notes_.workspace = notes_.workspace || !workspace_note.empty();
    return owner_note + workspace_note;
  }

  std::string note_of_workspace(const std::string& resource, const std::string* owner) const {
    const auto group = groups_.find(resource);
    if (group == groups_.end()) return "";
    const std::string_view actor = group_actor(group->second);
    // The workspace remark is left out when it would name the owner again.
    if (owner && *owner == actor) return "";
    if (actor == kUserActor) return " (in the user's workspace)";
    return " (in " + std::string(actor) + "'s workspace)";
  }

  const std::map<std::string, std::string>& owners_;
  const std::map<std::string, std::string>& groups_;
  Notes& notes_;
};

std::string joined(const std::vector<std::string>& parts) {
  std::string text;
  for (std::size_t i = 0; i < parts.size(); ++i) text += (i ? "\n" : "") + parts[i];
  return text;
}

}  // namespace

std::optional<std::string> UiContextFragment::body() const {
  if (!snapshot_.is_object() || snapshot_.empty()) return std::nullopt;
  Notes notes;
  const LineRenderer render(owners_, groups_, notes);
  using Render = std::function<std::optional<std::string>(const nlohmann::json&)>;
  const struct {
    const char* member;
    std::string_view section;
    Render line;
  } sections[] = {
      {"editors", kEditorsSection, [&](const auto& e) { return render.editor(e); }},
      {"browserTabs", kTabsSection, [&](const auto& e) { return render.browser_tab(e); }},
      {"terminals", kTerminalsSection, [&](const auto& e) { return render.terminal(e); }},
  };
  std::vector<std::string> parts;
  for (const auto& section : sections) {
    const auto list = snapshot_.find(section.member);
    if (list == snapshot_.end() || !list->is_array()) continue;
    std::vector<std::string> lines;
    for (const auto& element : *list) {
      if (auto line = section.line(element)) lines.push_back(std::move(*line));
    }
    // A list whose elements were all unusable gives no heading either.
    if (lines.empty()) continue;
    // The template is split, not searched after filling, so a {} inside a path or title stays as
    // it is.
    const auto at = section.section.find("{}");
    parts.push_back(std::string(section.section.substr(0, at)) + joined(lines) +
                    std::string(section.section.substr(at + 2)));
  }
  // Checked before the closing paragraphs are added, or they would make a text out of nothing.
  if (parts.empty()) return std::nullopt;
  // The flags are final here, as the lines were rendered in the loop above.
  if (notes.owner) parts.emplace_back(kOwnershipParagraph);
  if (notes.workspace) parts.emplace_back(kWorkspaceParagraph);
  parts.emplace_back(kCombineParagraph);
  return "The user's workspace right now:\n" + joined(parts);
}

}  // namespace tavolen::core::ui_context
