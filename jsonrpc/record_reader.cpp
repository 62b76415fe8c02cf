/*
 * Checks JSON values against the types a record expects and reports the first mismatch through a
 * Path. The read functions judge single values at once. ObjectMapper works in two steps: find()
 * hands out members, by name from an object or by position from an array, and only remembers what
 * was missing; done() turns that into an error and so must come after the last member.
 */
#include "jsonrpc/record_reader.h"

namespace tavolen::jsonrpc {

namespace detail {
// Returned by reference so that a caller can set or clear the list; null means names are not being
// noted. Being thread_local, noting on one thread does not affect reads on another.
std::vector<std::string>*& noted_member_names() {
  thread_local std::vector<std::string>* names = nullptr;
  return names;
}

void note_member_name(std::string_view name) {
  if (auto* names = noted_member_names()) names->emplace_back(name);
}
}  // namespace detail

bool Path::report(std::string message) const {
  // The first report wins: a later one changes neither message nor location. Empty text stands for
  // no error yet, so a message must not be empty.
  if (error_->empty()) {
    *error_ = std::move(message);
    if (location_ != nullptr) *location_ = location();
  }
  return false;
}

// Built from the root down, the root adding nothing: field a, position 2, field b gives a[2].b.
std::string Path::location() const {
  if (parent_ == nullptr) return {};
  std::string text = parent_->location();
  if (field_.empty()) {
    text += "[" + std::to_string(position_) + "]";
  } else {
    if (!text.empty()) text += ".";
    text += field_;
  }
  return text;
}

bool read_integer_in_range(const Value& value, std::int64_t min, std::uint64_t max,
                           std::string_view type_name, Path path, Value& checked) {
  // Tested first because nlohmann counts unsigned values as integers too; read as int64_t, one
  // past the signed range would turn negative.
  if (value.is_number_unsigned()) {
    if (value.get<std::uint64_t>() > max) {
      return path.report(invalid_value_error(describe_found(value), type_name));
    }
  } else if (value.is_number_integer()) {
    // JSON built in code holds non-negative integers in the signed form too,
    // so the upper bound is checked here as well.
    const std::int64_t number = value.get<std::int64_t>();
    // Testing number > 0 guards the cast: with a min of -128, -1 would otherwise become 2^64 - 1
    // and exceed a max of 127.
    if (number < min || (number > 0 && static_cast<std::uint64_t>(number) > max)) {
      return path.report(invalid_value_error(describe_found(value), type_name));
    }
  } else {
    return path.report(invalid_type_error(value, type_name));
  }
  checked = value;
  return true;
}

bool read_string(const Value& value, std::string& out, Path path) {
  if (!value.is_string()) return path.report(invalid_type_error(value, "a string"));
  out = *value.get_ptr<const std::string*>();
  return true;
}

bool read_bool(const Value& value, bool& out, Path path) {
  if (!value.is_boolean()) return path.report(invalid_type_error(value, "a boolean"));
  out = value.get<bool>();
  return true;
}

bool read_double(const Value& value, double& out, Path path) {
  if (!value.is_number()) return path.report(invalid_type_error(value, "f64"));
  out = value.get<double>();
  return true;
}

std::optional<std::size_t> read_variant_index(const Value& value,
                                              std::span<const std::string_view> names, Path path) {
  const std::string* name = nullptr;
  if (value.is_string()) {
    name = value.get_ptr<const std::string*>();
  } else if (value.is_object()) {
    if (value.size() != 1) {
      path.report(invalid_value_error(describe_found(value), "map with a single key"));
      return std::nullopt;
    }
    name = &value.items().begin().key();
  } else {
    path.report(invalid_type_error(value, "string or map"));
    return std::nullopt;
  }
  std::optional<std::size_t> index;
  for (std::size_t i = 0; i < names.size(); ++i) {
    if (names[i] == *name) index = i;
  }
  if (!index) {
    path.report(unknown_variant_error(*name, names));
    return std::nullopt;
  }
  // A variant is given as "a" or as {"a": null}. Other content under the key is refused, but only
  // once the name is known, so an unknown name is reported first.
  if (value.is_object() && !value.begin()->is_null()) {
    path.report(invalid_type_error(*value.begin(), "unit variant"));
    return std::nullopt;
  }
  return index;
}

ObjectMapper::ObjectMapper(const Value& value, Path path, std::string_view record_name)
    : value_(value), path_(path), record_name_(record_name) {
  if (!value_.is_object() && !value_.is_array()) {
    ok_ = path_.report(invalid_type_error(value_, struct_expectation(record_name_)));
  }
}

const Value* ObjectMapper::find(std::string_view name, MemberKind kind) {
  detail::note_member_name(name);
  if (!ok_) return nullptr;
  if (value_.is_array()) {
    // Advances even past the end of the array, so that done() knows how many members the record
    // has.
    const std::size_t index = next_index_++;
    if (index < value_.size()) return &value_[index];
    // An object may leave out a noneable member, but an array must still hold a place for it.
    if ((kind == MemberKind::kRequired || kind == MemberKind::kNoneable) && !short_at_) {
      short_at_ = index;
    }
    return nullptr;
  }
  const auto& members = *value_.get_ptr<const Value::object_t*>();
  const auto found = members.find(name);
  if (found != members.end()) return &found->second;
  if (kind == MemberKind::kRequired && missing_member_.empty()) missing_member_ = name;
  return nullptr;
}

bool ObjectMapper::done() {
  if (!ok_) return false;
  // With three required members and an array of one element, short_at_ is 1 and next_index_ is 3,
  // which gives "invalid length 1" and an expected struct "with 3 elements".
  if (short_at_) {
    // Every member has been mapped by now, so their count is known.
    return ok_ = path_.report(invalid_length_error(
               *short_at_, struct_length_expectation(record_name_, next_index_)));
  }
  if (!missing_member_.empty()) return ok_ = path_.report(missing_field_error(missing_member_));
  if (value_.is_array() && value_.size() > next_index_) {
    return ok_ = path_.report(invalid_length_error(value_.size(), kFewerElementsExpected));
  }
  return true;
}

}  // namespace tavolen::jsonrpc
