#pragma once

#include <cstddef>
#include <nlohmann/json.hpp>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace tavolen::jsonrpc {

// Where a repeated member was found: a step from the object's parent place
// (kNoPlace for the document itself), by member name or by array index.
// Places form a tree shared by every duplicate below them, so recording a
// duplicate never copies the names of its ancestors.
struct DuplicatePlace {
  static constexpr std::size_t kNoPlace = static_cast<std::size_t>(-1);
  std::size_t parent = kNoPlace;
  std::string key;  // empty for an array index
  std::size_t index = 0;
  bool by_key = false;
};

// A member name that occurred more than once in one object of the input. The
// held value keeps only the last occurrence; shapes that must refuse repeated
// members look their object up here. `object` is an index into the places,
// kNoPlace for the document's own object.
struct DuplicateMember {
  std::size_t object = DuplicatePlace::kNoPlace;
  std::string name;
};

// True when `place` (an index into `places`) is the object `object` points to.
bool place_is(const std::vector<DuplicatePlace>& places, std::size_t place,
              nlohmann::json::json_pointer object);

// The members a message's text gave more than once inside one of its values
// (a request's params, say), with places taken from that value. The parsed
// value keeps only the last occurrence of each, so a reader that must refuse
// a repeated member asks here.
class RepeatedMembers {
 public:
  RepeatedMembers() = default;
  // Keeps the duplicates of a document that lie inside the value at `root`.
  RepeatedMembers(const std::vector<DuplicatePlace>& places,
                  const std::vector<DuplicateMember>& duplicates,
                  const nlohmann::json::json_pointer& root);

  bool empty() const { return duplicates_.empty(); }
  // Whether the object at `object` (a pointer from the value) gave `name` twice.
  bool contains(const nlohmann::json::json_pointer& object, std::string_view name) const;
  // Each repeat as its object's pointer text and the member's name, in the
  // order found.
  std::vector<std::pair<std::string, std::string>> listed() const;

  friend bool operator==(const RepeatedMembers& a, const RepeatedMembers& b) {
    return a.listed() == b.listed();
  }

 private:
  std::vector<DuplicatePlace> places_;
  std::vector<DuplicateMember> duplicates_;
  nlohmann::json::json_pointer root_;
};

}  // namespace tavolen::jsonrpc
