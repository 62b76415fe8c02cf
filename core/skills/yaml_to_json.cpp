/*
 * Walks a YAML node depth first and builds the matching JSON value. Each call of yaml_to_json
 * makes its own Converter, whose counter runs over the whole tree and bounds the work; the first
 * error ends the walk and is returned instead of a partial value.
 */
#include "core/skills/yaml_to_json.h"

#include "base/try.h"
#include "core/yaml/yaml_document.h"
#include "core/yaml/yaml_value.h"

namespace tavolen::core::skills {
namespace {

// Aliases let a small text name one node many times; each use is copied.
constexpr std::size_t kMaxValues = 100'000;

class Converter {
 public:
  explicit Converter(std::string_view source) : source_(source) {}

  std::expected<nlohmann::json, yaml::YamlError> convert(const YAML::Node& node) {
    // Collections count as well as scalars, keys do not, and 100,000 values pass before the next
    // one fails. A list of ten scalars costs 11, and a list of ten aliases to it costs 1 + 10 * 11
    // = 111.
    if (produced_++ >= kMaxValues) {
      return std::unexpected(
          yaml::YamlError::at("the document expands to too many values", node.Mark()));
    }
    if (node.IsSequence()) {
      nlohmann::json items = nlohmann::json::array();
      for (const YAML::Node& item : node) items.push_back(TRY(convert(item)));
      return items;
    }
    if (node.IsMap()) {
      nlohmann::json members = nlohmann::json::object();
      for (const auto& entry : node) {
        // Keys are read as text, not resolved to a kind, so `0x10` stays "0x10"; a key that is a
        // collection ends the conversion here.
        const std::string key = TRY(yaml::read_yaml_text(entry.first, source_));
        members[key] = TRY(convert(entry.second));
      }
      return members;
    }
    if (!node.IsScalar()) return nlohmann::json();
    return scalar(TRY(yaml::yaml_value_from_node(node)));
  }

 private:
  static nlohmann::json scalar(const yaml::YamlValue& value) {
    return std::visit(
        [](const auto& data) -> nlohmann::json {
          using T = std::decay_t<decltype(data)>;
          // Collections never reach here: they are converted above.
          if constexpr (std::is_same_v<T, yaml::YamlValue::Null> ||
                        std::is_same_v<T, yaml::YamlSequence> ||
                        std::is_same_v<T, yaml::YamlMapping>) {
            return nullptr;
          } else {
            return data;
          }
        },
        value.data);
  }

  std::string_view source_;
  std::size_t produced_ = 0;
};

}  // namespace

std::expected<nlohmann::json, yaml::YamlError> yaml_to_json(const YAML::Node& node,
                                                            std::string_view source) {
  return Converter(source).convert(node);
}

}  // namespace tavolen::core::skills
