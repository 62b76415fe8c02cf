#include "jsonrpc/lenient_mapper.h"

namespace tavolen::jsonrpc {

const Value* LenientMapper::member(std::string_view name) const {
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

}  // namespace tavolen::jsonrpc
