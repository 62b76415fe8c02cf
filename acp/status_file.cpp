/*
 * Turns status.md text into a StatusFile and back, and formats the history lines kept in its body.
 * Reading splits the text at the fences, then takes state and owner from the YAML, with YAML
 * library exceptions turned into AcpError. Writing emits the same two fields between fences, so
 * other keys in a file that was read are not written back.
 */
#include "acp/status_file.h"

#include <yaml-cpp/yaml.h>

#include <ctime>
#include <set>

#include "acp/frontmatter_split.h"
#include "base/yaml_text.h"

namespace tavolen::acp {

namespace {

using Frontmatter = std::expected<StatusFrontmatter, AcpError>;

Frontmatter read_frontmatter(const std::string& yaml_text) {
  // All documents are loaded so that a second one is noticed. An empty frontmatter has no mapping
  // and is refused too.
  const std::vector<YAML::Node> documents = YAML::LoadAll(yaml_text);
  if (documents.size() != 1 || !documents.front().IsMap()) {
    return std::unexpected(AcpError::yaml("the frontmatter is not one mapping"));
  }
  const YAML::Node& map = documents.front();
  std::set<std::string> keys;
  std::optional<TaskState> state;
  StatusFrontmatter read;
  for (const auto& entry : map) {
    if (!entry.first.IsScalar()) continue;
    const std::string key = entry.first.Scalar();
    // Runs before the key is looked at, so a repeated key is refused even if it is one that is
    // otherwise ignored.
    if (!keys.insert(key).second)
      return std::unexpected(AcpError::yaml("duplicate key `" + key + "`"));
    const YAML::Node& value = entry.second;
    if (key == "state") {
      // A null is not a scalar, so an empty `state:` is refused here, unlike an empty owner.
      if (!value.IsScalar()) return std::unexpected(AcpError::yaml("`state` is not a text"));
      state = task_state_from_name(value.Scalar());
      if (!state) {
        return std::unexpected(AcpError::yaml("unknown state `" + value.Scalar() + "`"));
      }
    } else if (key == "owner") {
      if (value.IsNull()) continue;
      if (!value.IsScalar()) return std::unexpected(AcpError::yaml("`owner` is not a text"));
      auto owner = EndpointId::make(value.Scalar());
      if (!owner) return std::unexpected(AcpError::yaml("owner: " + owner.error().own_text()));
      read.owner = std::move(*owner);
    }
  }
  // Kept optional until here so that a missing state is an error and does not fall back to the
  // struct's default.
  if (!state) return std::unexpected(AcpError::yaml("missing field `state`"));
  read.state = *state;
  return read;
}

}  // namespace

std::expected<StatusFile, AcpError> StatusFile::parse(std::string_view text) {
  const auto parts = frontmatter::split(text);
  if (!parts) return std::unexpected(parts.error());
  // yaml-cpp throws on malformed YAML, and the catch keeps that from reaching callers, who expect
  // an AcpError.
  try {
    auto frontmatter = read_frontmatter(std::string(parts->yaml));
    if (!frontmatter) return std::unexpected(frontmatter.error());
    return StatusFile{std::move(*frontmatter), std::string(parts->body)};
  } catch (const YAML::Exception& error) {
    return std::unexpected(AcpError::yaml(error.what()));
  }
}

std::expected<std::string, AcpError> StatusFile::to_markdown() const {
  YAML::Emitter out;
  out << YAML::BeginMap;
  out << YAML::Key << "state" << YAML::Value;
  base::emit_text(out, std::string(task_state_name(frontmatter.state)));
  if (frontmatter.owner) {
    out << YAML::Key << "owner" << YAML::Value;
    base::emit_text(out, frontmatter.owner->str());
  }
  out << YAML::EndMap;
  if (!out.good()) return std::unexpected(AcpError::yaml(out.GetLastError()));
  std::string text = "---\n";
  text.append(out.c_str(), out.size());
  // The line feed ends the last YAML line, because the closing fence is only found at the start of
  // a line. On reading, just the one after the hyphens is skipped, so a body that begins with a
  // line feed keeps it.
  text += "\n---\n";
  text += body;
  return text;
}

void append_history_line(std::string& body, TaskState state, std::string_view note,
                         std::chrono::system_clock::time_point time) {
  // Floor goes to the earlier second on both sides of the epoch: 09:30:00.9 gives 09:30:00.
  const std::time_t seconds =
      std::chrono::system_clock::to_time_t(std::chrono::floor<std::chrono::seconds>(time));
  std::tm utc{};
  ::gmtime_r(&seconds, &utc);
  char stamp[40];
  // A four-digit year takes 20 characters. The returned length leaves out the closing NUL, so
  // append copies just the stamp.
  const std::size_t length = std::strftime(stamp, sizeof stamp, "%Y-%m-%dT%H:%M:%SZ", &utc);
  body += "- ";
  body.append(stamp, length);
  body += ' ';
  body += task_state_name(state);
  body += ": ";
  body += note;
  body += '\n';
}

}  // namespace tavolen::acp
