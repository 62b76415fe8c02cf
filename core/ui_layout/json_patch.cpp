/*
 * Applies a JSON Patch in two passes. The whole patch is checked for shape before the document is
 * touched, then each operation runs alone through nlohmann's patch, with extra parent checks
 * around it. The helpers return a reason as text, or nothing on success, and the public function
 * turns a reason into an invalid-params error. The order matters: the second pass reads "op",
 * "path" and "from" without checking them again.
 */
#include "core/ui_layout/json_patch.h"

#include <array>
#include <optional>
#include <string>
#include <string_view>

#include "jsonrpc/read_errors.h"

namespace tavolen::core::ui_layout {
namespace {

using Json = nlohmann::json;
using Pointer = Json::json_pointer;

constexpr std::array<std::string_view, 6> kOperations = {"add",  "remove", "replace",
                                                         "move", "copy",   "test"};

bool needs_value(std::string_view op) { return op == "add" || op == "replace" || op == "test"; }
bool needs_from(std::string_view op) { return op == "move" || op == "copy"; }

// Why a pointer text is no JSON Pointer; none when it is one.
std::optional<std::string> pointer_fault(const std::string& text) {
  try {
    (void)Pointer(text);
    // The constructor throws on text that is no pointer, such as "a/b" without a leading slash or
    // "/a~2" with an unknown escape. Empty text is valid and means the whole document.
    return std::nullopt;
  } catch (const Json::exception& error) {
    return "invalid JSON Pointer \"" + text + "\"";
  }
}

// The member `name` of an operation as a pointer text, or why it is not one.
std::optional<std::string> pointer_member_fault(const Json& operation, const char* name) {
  const auto member = operation.find(name);
  if (member == operation.end()) return jsonrpc::missing_field_error(name);
  if (!member->is_string()) return jsonrpc::invalid_type_error(*member, "a string");
  return pointer_fault(member->get_ref<const std::string&>());
}

// Checks "op" first because it decides which other members are required. Members that the
// operation does not need are not looked at.
std::optional<std::string> operation_fault(const Json& operation) {
  if (!operation.is_object())
    return jsonrpc::invalid_type_error(operation, "struct PatchOperation");
  const auto op = operation.find("op");
  if (op == operation.end()) return jsonrpc::missing_field_error("op");
  if (!op->is_string()) return jsonrpc::invalid_type_error(*op, "a string");
  const auto& name = op->get_ref<const std::string&>();
  bool known = false;
  for (const auto operation_name : kOperations) known = known || name == operation_name;
  if (!known) return jsonrpc::unknown_variant_error(name, kOperations);
  if (auto fault = pointer_member_fault(operation, "path")) return fault;
  // Tests presence only, so an explicit "value": null is accepted.
  if (needs_value(name) && !operation.contains("value")) {
    return jsonrpc::missing_field_error("value");
  }
  if (needs_from(name)) return pointer_member_fault(operation, "from");
  return std::nullopt;
}

std::optional<std::string> shape_fault(const Json& patch) {
  if (!patch.is_array()) return jsonrpc::invalid_type_error(patch, "a sequence");
  for (std::size_t i = 0; i < patch.size(); ++i) {
    // Stops at the first fault and counts from zero, so a bad second operation is reported as
    // "operation 1: ...".
    if (auto fault = operation_fault(patch[i])) {
      return "operation " + std::to_string(i) + ": " + *fault;
    }
  }
  return std::nullopt;
}

// nlohmann's message without its "[json.exception.kind.N] " tag.
std::string reason_of(const Json::exception& error) {
  std::string_view text = error.what();
  // Turns "[json.exception.out_of_range.403] key 'a' not found" into "key 'a' not found". A
  // message without such a tag is kept whole.
  if (const auto tag_end = text.find("] "); text.starts_with("[") && tag_end != text.npos) {
    text.remove_prefix(tag_end + 2);
  }
  return std::string(text);
}

// Called only for a value that is neither an object nor an array, so the default case serves the
// number kinds.
const char* type_article(const Json& value) {
  switch (value.type()) {
    case Json::value_t::null:
      return "null";
    case Json::value_t::string:
      return "a string";
    case Json::value_t::boolean:
      return "a boolean";
    default:
      return "a number";
  }
}

// RFC 6902 adds and removes only members of an object and elements of an
// array. A parent that does not exist is left to nlohmann, which names it.
std::optional<std::string> parent_fault(const Json& document, const Pointer& path) {
  // The empty pointer names the whole document, which has no parent to check.
  if (path.empty()) return std::nullopt;
  const Pointer parent = path.parent_pointer();
  const Json* target = nullptr;
  try {
    // On a const document at() throws when the path is missing and never creates members, so
    // looking up the parent cannot change anything.
    target = &document.at(parent);
  } catch (const Json::exception&) {
    return std::nullopt;
  }
  if (target->is_object() || target->is_array()) return std::nullopt;
  return "the parent of the path is " + std::string(type_article(*target)) +
         ", not an object or an array";
}

// The slash test keeps siblings apart: "/a" is a prefix of "/a/b" but not of "/ab". Equal paths
// give false, and an empty `from` counts as the parent of every non-empty pointer.
bool is_proper_prefix(const std::string& from, const std::string& path) {
  return path.size() > from.size() && path.starts_with(from) && path[from.size()] == '/';
}

// Runs one operation through nlohmann's own patch, alone.
void run_single(Json& document, Json operation) {
  // patch_inplace expects an array, so the operation is wrapped in one. Running operations singly
  // lets the parent checks see the document as it is at that moment and ties an error to one
  // index.
  Json single = Json::array();
  single.push_back(std::move(operation));
  document.patch_inplace(single);
}

// Applies one shape-checked operation; the reason when it fails.
std::optional<std::string> apply_operation(Json& document, const Json& operation) {
  const auto& op = operation["op"].get_ref<const std::string&>();
  const auto& path_text = operation["path"].get_ref<const std::string&>();
  const Pointer path(path_text);
  if (op == "add" || op == "remove" || op == "copy") {
    // For a copy this checks the destination; a missing source is left to nlohmann, which throws.
    if (auto fault = parent_fault(document, path)) return fault;
    run_single(document, operation);
    return std::nullopt;
  }
  // Only replace and test get here. Both need a target that already exists, so nlohmann's own
  // exceptions cover their failures.
  if (op != "move") {
    run_single(document, operation);
    return std::nullopt;
  }
  // A move is a removal then an addition, as nlohmann runs it; each half is
  // checked against the document it meets.
  const auto& from_text = operation["from"].get_ref<const std::string&>();
  // Must come before the removal, which would take the destination away along with the value.
  if (is_proper_prefix(from_text, path_text)) {
    return "a value cannot be moved into one of its own children";
  }
  const Pointer from(from_text);
  // Copied out before the removal destroys it. A missing source throws here, while this operation
  // has changed nothing yet.
  Json moved = document.at(from);
  if (auto fault = parent_fault(document, from)) return fault;
  run_single(document, Json{{"op", "remove"}, {"path", from_text}});
  // The destination is judged after the removal because array indices shift. Moving "/l/0" to
  // "/l/2" in [a, b, c] first leaves [b, c], then adds at index 2, the end, giving [b, c, a].
  if (auto fault = parent_fault(document, path)) return fault;
  run_single(document, Json{{"op", "add"}, {"path", path_text}, {"value", std::move(moved)}});
  return std::nullopt;
}

}  // namespace

std::expected<void, Error> apply_json_patch(Json& document, const Json& patch) {
  // A fault in any operation, even the last, returns here with the document unchanged.
  if (auto fault = shape_fault(patch)) {
    return std::unexpected(Error::invalid_params("invalid JSON Patch: " + *fault));
  }
  for (std::size_t i = 0; i < patch.size(); ++i) {
    const Json& operation = patch[i];
    std::optional<std::string> reason;
    try {
      reason = apply_operation(document, operation);
    } catch (const Json::exception& error) {
      // Thrown failures join returned ones as plain text, so both end in the same error format
      // below.
      reason = reason_of(error);
    }
    if (reason) {
      // dump() puts quotes around the operation and path, as in: patch failed: operation 2
      // ("remove" at "/a/b"): followed by the reason. Operations 0 and 1 stay applied in that
      // case.
      return std::unexpected(Error::invalid_params("patch failed: operation " + std::to_string(i) +
                                                   " (" + operation["op"].dump() + " at " +
                                                   operation["path"].dump() + "): " + *reason));
    }
  }
  // An empty patch array also ends here, as a success that changes nothing.
  return {};
}

}  // namespace tavolen::core::ui_layout
