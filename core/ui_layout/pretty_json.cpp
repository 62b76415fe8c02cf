/*
 * Writes JSON values as indented text through one recursive template that serves both the sorted
 * and the insertion-ordered value type. A container writes the line breaks and indentation inside
 * its brackets, and whoever calls for a value has already written what stands before it on the
 * line.
 */
#include "core/ui_layout/pretty_json.h"

#include "jsonrpc/json_writer.h"

namespace tavolen::core::ui_layout {
namespace {

void indent(std::size_t level, std::string& out) { out.append(2 * level, ' '); }

// The opening bracket is not indented; `level` is the depth of the line it stands on. At level 1,
// members get 4 blanks and the closing bracket 2, which fits a value written after a key that is
// itself 2 blanks in.
template <class Json>
void write_value(const Json& value, std::string& out, std::size_t level) {
  using Type = nlohmann::json::value_t;
  switch (value.type()) {
    case Type::object: {
      if (value.empty()) {
        out += "{}";
        return;
      }
      out += "{\n";
      bool first = true;
      for (const auto& [key, member] : value.items()) {
        if (!first) out += ",\n";
        first = false;
        indent(level + 1, out);
        jsonrpc::write_json_string(key, out);
        out += ": ";
        write_value(member, out, level + 1);
      }
      out += '\n';
      indent(level, out);
      out += '}';
      return;
    }
    case Type::array: {
      if (value.empty()) {
        out += "[]";
        return;
      }
      out += "[\n";
      bool first = true;
      for (const Json& element : value) {
        if (!first) out += ",\n";
        first = false;
        indent(level + 1, out);
        write_value(element, out, level + 1);
      }
      out += '\n';
      indent(level, out);
      out += ']';
      return;
    }
    case Type::string:
      jsonrpc::write_json_string(value.template get_ref<const std::string&>(), out);
      return;
    case Type::number_float:
      out += jsonrpc::format_double(value.template get<double>());
      return;
    case Type::number_integer:
      out += std::to_string(value.template get<std::int64_t>());
      return;
    // Kept apart from the signed case because values above 9223372036854775807 fit only the
    // unsigned type.
    case Type::number_unsigned:
      out += std::to_string(value.template get<std::uint64_t>());
      return;
    case Type::boolean:
      out += value.template get<bool>() ? "true" : "false";
      return;
    case Type::null:
    // Neither this nor a binary value has a JSON form, so both are written as null and the text
    // stays valid JSON.
    case Type::discarded:
    case Type::binary:
      out += "null";
      return;
  }
}

}  // namespace

void write_pretty_json(const nlohmann::json& value, std::string& out, std::size_t level) {
  write_value(value, out, level);
}

void write_pretty_json(const nlohmann::ordered_json& value, std::string& out, std::size_t level) {
  write_value(value, out, level);
}

}  // namespace tavolen::core::ui_layout
