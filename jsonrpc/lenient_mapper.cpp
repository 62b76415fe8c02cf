/*
 * Looks up members by name and copies those of a fitting type into the caller's fields. Each map
 * overload goes through member(), which also notes the name. A required member that does not fit
 * ends in missing(), which reports through the path, while an optional one leaves the field as it
 * was and succeeds. While names are being noted missing() succeeds too, so a chain of calls joined
 * by && runs to its end.
 */
#include "jsonrpc/lenient_mapper.h"

#include <limits>

namespace tavolen::jsonrpc {

const Value* LenientMapper::member(std::string_view name) const {
  // Noted before the type check, so the name is collected even when the value is not an object.
  detail::note_member_name(name);
  if (!value_.is_object()) return nullptr;
  const auto found = value_.find(name);
  return found == value_.end() ? nullptr : &*found;
}

bool LenientMapper::missing(std::string_view name) const {
  // While names are noted every member is looked up, the missing ones too.
  if (detail::noting_member_names()) return true;
  return fail("missing `" + std::string(name) + "`");
}

bool LenientMapper::map(std::string_view name, std::string& out) {
  const Value* found = member(name);
  if (found == nullptr || !found->is_string()) return missing(name);
  out = found->get<std::string>();
  return true;
}

bool LenientMapper::map(std::string_view name, std::optional<std::string>& out) {
  const Value* found = member(name);
  if (found != nullptr && found->is_string()) out = found->get<std::string>();
  return true;
}

bool LenientMapper::map(std::string_view name, bool& out) {
  const Value* found = member(name);
  if (found != nullptr && found->is_boolean()) out = found->get<bool>();
  return true;
}

bool LenientMapper::map(std::string_view name, std::vector<std::string>& out) {
  const Value* found = member(name);
  if (found == nullptr || !found->is_array()) return missing(name);
  // Cleared only once the member is known to be an array, so a failed read leaves the caller's
  // list as it was.
  out.clear();
  for (const auto& element : *found) {
    if (element.is_string()) out.push_back(element.get<std::string>());
  }
  return true;
}

bool LenientMapper::map(std::string_view name, std::optional<Value>& out) {
  if (const Value* found = member(name)) out = *found;
  return true;
}

bool LenientMapper::map_present(std::string_view name, Value& out) {
  const Value* found = member(name);
  if (found == nullptr) return missing(name);
  out = *found;
  return true;
}

bool LenientMapper::map(std::string_view name, std::optional<std::uint64_t>& out) {
  const Value* found = member(name);
  if (found == nullptr) return true;
  // nlohmann counts unsigned values as integers too, so that form is tested first. The signed
  // branch takes values such as 4 built from an int; -1 fits neither and leaves `out` untouched.
  if (found->is_number_unsigned()) {
    out = found->get<std::uint64_t>();
  } else if (found->is_number_integer() && found->get<std::int64_t>() >= 0) {
    out = static_cast<std::uint64_t>(found->get<std::int64_t>());
  }
  return true;
}

bool LenientMapper::map(std::string_view name, std::int64_t& out) {
  const Value* found = member(name);
  if (found == nullptr || !found->is_number_integer()) return missing(name);
  if (found->is_number_unsigned()) {
    const auto unsigned_value = found->get<std::uint64_t>();
    // 2^63 is one past the largest signed value and would turn negative in the cast below, so it
    // is refused.
    if (unsigned_value > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())) {
      return missing(name);
    }
    out = static_cast<std::int64_t>(unsigned_value);
    return true;
  }
  out = found->get<std::int64_t>();
  return true;
}

}  // namespace tavolen::jsonrpc
