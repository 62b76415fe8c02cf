/*
 * Turns the profile document into three text slots and back, and loads and saves it in the vault.
 * Parsing walks the body line by line, collects text under the current heading and stores it when
 * the next heading or the end is reached. Rendering writes headings that parsing recognises, so a
 * saved profile can be read again. Saving copies the old file to a snapshot before it replaces the
 * profile.
 */
#include "core/memory/core_memory.h"

#include <fstream>
#include <optional>
#include <sstream>
#include <system_error>

#include "base/decimal.h"
#include "base/try.h"
#include "base/utf8.h"
#include "base/white_space.h"
#include "core/markdown.h"
#include "core/vault/atomic_file.h"
#include "core/vault/templates.h"
#include "runtime/unicode_words.h"

namespace tavolen::core::memory {

namespace {

std::string trimmed(std::string_view text) { return std::string(base::trim_white_space(text)); }

// Folds only A to Z, which suffices because the one name it is used for is ASCII.
bool equals_ascii_ignoring_case(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    auto lower = [](char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c + 32) : c; };
    if (lower(a[i]) != lower(b[i])) return false;
  }
  return true;
}

std::optional<CoreSlot> section_of(std::string_view name) {
  const std::string lowered = runtime::to_lower_unicode(name);
  if (lowered == "identity") return CoreSlot::Identity;
  if (lowered == "preferences") return CoreSlot::Preferences;
  if (lowered == "pinned context") return CoreSlot::PinnedContext;
  return std::nullopt;
}

std::expected<std::string, Error> read_bytes(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return std::unexpected(Error::io(std::error_code(errno, std::generic_category())));
  std::ostringstream bytes;
  // An empty file sets the fail bit on the string stream, not on the input, so it still reads as
  // an empty string.
  bytes << in.rdbuf();
  if (in.bad()) return std::unexpected(Error::io(std::make_error_code(std::errc::io_error)));
  return std::move(bytes).str();
}

std::expected<void, Error> create_folders(const std::filesystem::path& folder) {
  std::error_code error;
  std::filesystem::create_directories(folder, error);
  if (error) return std::unexpected(Error::io(error));
  return {};
}

}  // namespace

void CoreMemory::set(CoreSlot slot, std::string text) {
  switch (slot) {
    case CoreSlot::Identity:
      identity = std::move(text);
      break;
    case CoreSlot::Preferences:
      preferences = std::move(text);
      break;
    case CoreSlot::PinnedContext:
      pinned_context = std::move(text);
      break;
  }
}

CoreMemory CoreMemory::parse(std::string_view document) {
  // The line views below point into this copy, so it must outlive the loop.
  const std::string body = markdown::split_frontmatter(document).body;
  CoreMemory memory;
  std::optional<CoreSlot> current;
  std::string section;
  std::string persona;
  bool in_persona = false;
  // Storing replaces the slot, so when a heading occurs twice the later section wins, even over a
  // longer earlier one. Persona text does not pass through here and adds up across its sections.
  auto flush = [&] {
    if (current) memory.set(*current, trimmed(section));
    section.clear();
  };

  std::string_view rest = body;
  while (!rest.empty()) {
    const auto end = rest.find('\n');
    std::string_view line = rest.substr(0, end);
    // A last line without a newline is still handled; the rest then becomes empty and ends the
    // loop.
    rest = end == std::string_view::npos ? std::string_view() : rest.substr(end + 1);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);

    // The space is part of the test, so "### Identity" and "##Identity" are plain text and not
    // headings.
    if (line.starts_with("## ")) {
      // Must run before current changes, or the collected text would land in the new section's
      // slot.
      flush();
      const std::string_view name = base::trim_white_space(line.substr(3));
      if (equals_ascii_ignoring_case(name, "agent persona")) {
        in_persona = true;
        // Without this reset, the next flush would overwrite the previous slot with an empty
        // section.
        current.reset();
      } else {
        in_persona = false;
        // An unknown heading gives no slot, and the lines under it are dropped.
        current = section_of(name);
      }
      continue;
    }
    std::string* target = in_persona ? &persona : current ? &section : nullptr;
    if (target) (*target).append(line).append("\n");
  }
  // The last section has no heading after it to trigger its store.
  flush();

  const std::string persona_text = trimmed(persona);
  if (!persona_text.empty()) {
    // Done after the last flush, because a Preferences section further down would otherwise
    // replace the persona text. "tea" and "be terse" become "tea", a blank line and "be terse".
    // The next save writes them under Preferences, with no persona heading.
    memory.preferences =
        memory.preferences.empty() ? persona_text : memory.preferences + "\n\n" + persona_text;
  }
  return memory;
}

std::string CoreMemory::render() const {
  std::string body;
  auto section = [&body](std::string_view heading, const std::string& text) {
    body.append("## ").append(heading).append("\n\n");
    // An empty slot keeps its heading, so a person editing the file sees where the text goes.
    if (!text.empty()) body.append(text).append("\n\n");
  };
  section("Identity", identity);
  section("Preferences", preferences);
  section("Pinned context", pinned_context);
  return body;
}

std::string CoreMemory::render_document() const {
  return vault::profile_md_from_body(render(), "User profile", "Core identity and preferences");
}

std::filesystem::path core_memory_profile_path(const std::filesystem::path& vault_root) {
  return vault_root / ".tavolen" / "profile.md";
}

std::expected<CoreMemory, Error> CoreMemory::load(const std::filesystem::path& path) {
  std::error_code error;
  // Only a definite "not there" counts as empty memory. When the check itself fails, the read
  // below is tried.
  if (!std::filesystem::exists(path, error) && !error) return CoreMemory{};
  const std::string bytes = TRY(read_bytes(path));
  if (!base::is_valid_utf8(bytes)) {
    return std::unexpected(Error::io(std::make_error_code(std::errc::illegal_byte_sequence)));
  }
  return parse(bytes);
}

std::expected<void, Error> CoreMemory::save(const std::filesystem::path& vault_root,
                                            const CoreMemory& memory, unsigned __int128 stamp) {
  const auto profile = core_memory_profile_path(vault_root);
  TRY(create_folders(profile.parent_path()));
  std::error_code error;
  const auto status = std::filesystem::status(profile, error);
  // A first save has nothing to keep and creates no snapshots folder.
  if (!error && std::filesystem::exists(status)) {
    const auto snapshots = vault_root / "snapshots";
    TRY(create_folders(snapshots));
    // The snapshot holds the file's bytes unparsed, so it also keeps text that parsing would drop.
    // Any failure up to here returns before the profile is touched.
    const std::string previous = TRY(read_bytes(profile));
    // The stamp alone tells snapshots apart, so the caller must pass a new one for each save.
    TRY(vault::write_file_atomically(snapshots / ("profile-" + base::to_decimal(stamp) + ".md"),
                                     previous));
  }
  return vault::write_file_atomically(profile, memory.render_document());
}

}  // namespace tavolen::core::memory
