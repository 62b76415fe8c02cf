/*
 * Narrows the repeated members recorded for a whole document to those inside one value, then looks
 * them up or lists them. A repeat names its object by an index into a tree of parent-linked
 * places, so paths are read leaf first and reversed where outermost-first order is needed. The
 * constructor filters once; the lookups rely on that filter and on the kept root to translate
 * between paths from the document and paths from the value.
 */
#include "jsonrpc/repeated_members.h"

namespace tavolen::jsonrpc {
namespace {

// The steps from the document down to `place`, outermost first. Nesting is
// bounded by the reader, so this stays short.
std::vector<const DuplicatePlace*> steps_to(const std::vector<DuplicatePlace>& places,
                                            std::size_t place) {
  std::vector<const DuplicatePlace*> steps;
  for (; place != DuplicatePlace::kNoPlace; place = places[place].parent) {
    steps.push_back(&places[place]);
  }
  return {steps.rbegin(), steps.rend()};
}

std::string token_of(const DuplicatePlace& step) {
  return step.by_key ? step.key : std::to_string(step.index);
}

std::vector<std::string> tokens_of(nlohmann::json::json_pointer pointer) {
  std::vector<std::string> tokens;
  for (; !pointer.empty(); pointer.pop_back()) tokens.push_back(pointer.back());
  return {tokens.rbegin(), tokens.rend()};
}

// Compares whole tokens, not text, so root /params takes in /params/a but not /params2. Equal
// lengths pass too: a repeat directly in the root value's own object is kept.
bool starts_with_root(const std::vector<const DuplicatePlace*>& steps,
                      const std::vector<std::string>& root) {
  if (steps.size() < root.size()) return false;
  for (std::size_t i = 0; i < root.size(); ++i) {
    if (token_of(*steps[i]) != root[i]) return false;
  }
  return true;
}

}  // namespace

// Walks both paths from the leaf up, so no list of steps is built. They must run out together,
// since a leftover on either side means another depth.
bool place_is(const std::vector<DuplicatePlace>& places, std::size_t place,
              nlohmann::json::json_pointer object) {
  while (place != DuplicatePlace::kNoPlace) {
    if (object.empty()) return false;
    const DuplicatePlace& step = places[place];
    const std::string& last = object.back();
    if (step.by_key ? last != step.key : last != std::to_string(step.index)) return false;
    object.pop_back();
    place = step.parent;
  }
  return object.empty();
}

RepeatedMembers::RepeatedMembers(const std::vector<DuplicatePlace>& places,
                                 const std::vector<DuplicateMember>& duplicates,
                                 const nlohmann::json::json_pointer& root)
    : root_(root) {
  const std::vector<std::string> root_tokens = tokens_of(root);
  for (const DuplicateMember& duplicate : duplicates) {
    if (starts_with_root(steps_to(places, duplicate.object), root_tokens)) {
      duplicates_.push_back(duplicate);
    }
  }
  // Copied whole, because the indices in the duplicates and the parent links are positions in the
  // full list.
  if (!duplicates_.empty()) places_ = places;
}

bool RepeatedMembers::contains(const nlohmann::json::json_pointer& object,
                               std::string_view name) const {
  for (const DuplicateMember& duplicate : duplicates_) {
    if (duplicate.name == name && place_is(places_, duplicate.object, root_ / object)) return true;
  }
  return false;
}

std::vector<std::pair<std::string, std::string>> RepeatedMembers::listed() const {
  const std::size_t root_length = root_.to_string().size();
  std::vector<std::pair<std::string, std::string>> listed;
  for (const DuplicateMember& duplicate : duplicates_) {
    nlohmann::json::json_pointer object;
    for (const DuplicatePlace* step : steps_to(places_, duplicate.object)) {
      object.push_back(token_of(*step));
    }
    // Every kept path begins with the root's tokens, so cutting by length is exact: with root
    // /params, /params/a/0 becomes /a/0, and the root object itself becomes empty text.
    listed.emplace_back(object.to_string().substr(root_length), duplicate.name);
  }
  return listed;
}

}  // namespace tavolen::jsonrpc
