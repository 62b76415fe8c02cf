// fuzz-library: tavolen_core_skills
// fuzz-library: tavolen_core_flavors
// fuzz-library: tavolen_core_workflows
// fuzz-library: tavolen_core_projects
// fuzz-library: tavolen_core_spaces
// fuzz-library: tavolen_core_ui_layout
// The readers of the documents kept in the vault, one picked by the first
// input byte (skill, flavor, workflow, project overview, space profile, layout
// snapshot): a refusal says why, and a record read, written back the way the
// app writes it, reads again the same.
#include <yaml-cpp/yaml.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <initializer_list>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "base/utf8.h"
#include "base/yaml_text.h"
#include "core/flavors/flavor_loader.h"
#include "core/projects/overview_meta.h"
#include "core/skills/skill.h"
#include "core/spaces/space_meta.h"
#include "core/ui_layout/snapshot.h"
#include "core/workflows/workflow_config.h"
#include "core/workflows/workflow_meta.h"
#include "core/workflows/workflow_state.h"

namespace {

using namespace tavolen::core;
using Entries = std::initializer_list<std::pair<const char*, const std::optional<std::string>*>>;

// A frontmatter mapping written as the app's document writers write it.
std::optional<std::string> frontmatter_of(Entries entries) {
  YAML::Emitter out;
  out << YAML::BeginMap;
  for (const auto& [key, value] : entries) {
    // An absent value leaves its key out altogether instead of writing a null.
    if (!*value) continue;
    // Values the app writes come from JSON text, so they are always UTF-8.
    if (!tavolen::base::is_valid_utf8(**value)) return std::nullopt;
    out << YAML::Key;
    tavolen::base::emit_text(out, key);
    out << YAML::Value;
    tavolen::base::emit_text(out, **value);
  }
  out << YAML::EndMap;
  // The text belongs to the emitter, so it is copied before the emitter goes away.
  return std::string(out.c_str());
}

// Writes the entries as YAML and reads them with the same reader that made the record. The whole
// record is compared, so the entries must name each field that its equality covers, or a valid
// record would abort. Entries that hold invalid UTF-8 are skipped without a check.
template <class Record, class Read>
void check_reads_back(const Record& record, Entries entries, Read read) {
  const auto text = frontmatter_of(entries);
  if (!text) return;
  auto again = read(*text);
  if (!again || !(*again == record)) std::abort();
}

// Picks the reason text at compile time from the shape of the error: a plain string, own_text(), a
// message member, or else description. The first match wins, and an error type with none of these
// does not compile.
template <class Result>
void check_refusal(const Result& result) {
  if (result) return;
  if constexpr (std::is_same_v<std::decay_t<decltype(result.error())>, std::string>) {
    if (result.error().empty()) std::abort();
  } else if constexpr (requires { result.error().own_text(); }) {
    if (result.error().own_text().empty()) std::abort();
  } else if constexpr (requires { result.error().message; }) {
    if (result.error().message.empty()) std::abort();
  } else {
    if (result.error().description.empty()) std::abort();
  }
}

void skill(std::string_view document, const std::optional<std::string>& sidecar) {
  auto read = skills::parse_skill("fuzzed", document, sidecar);
  check_refusal(read);
  if (!read) return;
  // A skill that parses must already be within the bounds, so a bound error here aborts.
  if (skills::skill_frontmatter_bound_error(read->frontmatter)) std::abort();
  const skills::SkillFrontmatter& front = read->frontmatter;
  // Entries holds pointers to optional strings, so both fields are copied into locals that outlive
  // the call below.
  const std::optional<std::string> name = front.name, description = front.description;
  check_reads_back(front,
                   {{"name", &name},
                    {"description", &description},
                    {"short_description", &front.short_description}},
                   skills::SkillFrontmatter::from_yaml);
}

// As for a skill, the sidecar takes part only in the parse; what is written and read again is the
// frontmatter alone.
void flavor(std::string_view document, const std::optional<std::string>& sidecar) {
  auto read = flavors::parse_flavor("fuzzed", document, sidecar);
  check_refusal(read);
  if (!read) return;
  if (flavors::flavor_frontmatter_bound_error(read->frontmatter)) std::abort();
  const std::optional<std::string> name = read->frontmatter.name,
                                   description = read->frontmatter.description;
  check_reads_back(read->frontmatter, {{"name", &name}, {"description", &description}},
                   flavors::FlavorFrontmatter::from_yaml);
}

void workflow_meta(std::string_view text) {
  auto read = workflows::WorkflowMeta::deserialize(text);
  check_refusal(read);
  if (!read) return;
  const std::optional<std::string> name = read->name;
  // The description is passed by address straight from the record, which therefore has to stay
  // alive through the call.
  check_reads_back(*read, {{"name", &name}, {"description", &read->description}},
                   workflows::WorkflowMeta::deserialize);
}

// The record's own JSON writer is used here, so every state that is accepted gets compared, with
// no UTF-8 exception.
void workflow_state(std::string_view text) {
  auto read = workflows::WorkflowState::from_json_text(text);
  check_refusal(read);
  if (!read) return;
  auto again = workflows::WorkflowState::from_json_text(read->to_pretty_json());
  if (!again || *again != *read) std::abort();
}

void overview(std::string_view text) {
  auto read = projects::OverviewMeta::from_yaml(text);
  check_refusal(read);
  if (!read) return;
  // Without a goal the emitter writes an empty mapping, and that too must read back as an equal
  // record.
  check_reads_back(*read, {{"goal", &read->goal}}, projects::OverviewMeta::from_yaml);
}

void layout_snapshot(std::string_view text) {
  auto read = ui_layout::Snapshot::from_json_text(text);
  check_refusal(read);
  if (!read) return;
  auto again = ui_layout::Snapshot::from_json_text(read->to_pretty_json());
  if (!again || *again != *read) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  // With no selector byte there is nothing to pick, and size - 1 below would wrap around.
  if (size == 0) return 0;
  const std::string_view text(reinterpret_cast<const char*>(data) + 1, size - 1);
  // A skill's or flavor's policy sidecar, when given, follows the document after a NUL.
  const std::size_t cut = text.find('\0');
  const std::string_view document = text.substr(0, cut);
  std::optional<std::string> sidecar;
  // After the selector, "ab", NUL, "cd" gives the document "ab" and the sidecar "cd". A NUL at the
  // very end gives an empty sidecar, which differs from none.
  if (cut != std::string_view::npos) sidecar.emplace(text.substr(cut + 1));
  // A first byte of 13 gives 4, the workflow state. Only cases 0 and 1 use the split; the others
  // read the whole text, NULs included.
  switch (data[0] % 9) {
    case 0:
      skill(document, sidecar);
      break;
    case 1:
      flavor(document, sidecar);
      break;
    case 2:
      workflow_meta(text);
      break;
    case 3:
      // Only a refusal is checked here; an accepted config is not written back.
      check_refusal(workflows::WorkflowConfig::from_json_text(text));
      break;
    case 4:
      workflow_state(text);
      break;
    case 5:
      overview(text);
      break;
    case 6:
      check_refusal(spaces::SpaceMeta::from_yaml(text));
      break;
    case 7:
      layout_snapshot(text);
      break;
    // Reached only by remainder 8.
    default:
      check_refusal(skills::TavolenYaml::from_yaml(text));
      break;
  }
  return 0;
}
