/*
 * Table-driven tests for apply_json_patch. One table pairs patches with the whole document they
 * must leave behind, the other pairs patches with the exact error text they must produce. Both
 * loops parse the same small document anew for each case, so no case sees the edits of another.
 * The result tells success through has_value(), and a refusal is judged by error().to_string().
 */
#include "core/ui_layout/json_patch.h"

#include <gtest/gtest.h>

#include <string>

namespace tavolen::core::ui_layout {
namespace {

using nlohmann::json;

// Offers a target for several kinds of parent a path can meet: an object at /a, an array at /a/c,
// a null at /n and a string at /s. It is parsed on each call because apply_json_patch edits its
// argument in place. The tables below spell out or rely on this content, so a change here has to
// be carried into both.
json patch_document() {
  return json::parse(R"({"a": {"b": 1, "c": [1, 2, 3]}, "n": null, "s": "text"})");
}

// A move takes the value out before it puts it back, which is why moving /a/c/0 to /a/c/2 turns
// [1, 2, 3] into [2, 3, 1]: index 2 is counted in the shortened [2, 3], where it is the end.
// Operations of one patch build on each other as well: adding 9 at /a/c/1 gives [1, 9, 2, 3], and
// the "-" path then appends 7 to that array.
TEST(JsonPatch, EachOperationAppliesAsTheRfcSays) {
  const struct {
    const char* patch;
    // The full document, not just the changed part, so a case also fails when an operation
    // disturbs a member it should leave alone.
    const char* expected;
  } cases[] = {
      {R"([])", R"({"a": {"b": 1, "c": [1, 2, 3]}, "n": null, "s": "text"})"},
      {R"([{"op": "add", "path": "/a/d", "value": {"x": 1}}])",
       R"({"a": {"b": 1, "c": [1, 2, 3], "d": {"x": 1}}, "n": null, "s": "text"})"},
      {R"([{"op": "add", "path": "/a/c/1", "value": 9}, {"op": "add", "path": "/a/c/-", "value": 7}])",
       R"({"a": {"b": 1, "c": [1, 9, 2, 3, 7]}, "n": null, "s": "text"})"},
      {R"([{"op": "remove", "path": "/a/c/0"}, {"op": "remove", "path": "/s"}])",
       R"({"a": {"b": 1, "c": [2, 3]}, "n": null})"},
      {R"([{"op": "replace", "path": "/a/b", "value": [true]}])",
       R"({"a": {"b": [true], "c": [1, 2, 3]}, "n": null, "s": "text"})"},
      {R"([{"op": "move", "from": "/a/c", "path": "/c"}])",
       R"({"a": {"b": 1}, "c": [1, 2, 3], "n": null, "s": "text"})"},
      {R"([{"op": "move", "from": "/a/c/0", "path": "/a/c/2"}])",
       R"({"a": {"b": 1, "c": [2, 3, 1]}, "n": null, "s": "text"})"},
      {R"([{"op": "move", "from": "/a", "path": "/a"}])",
       R"({"a": {"b": 1, "c": [1, 2, 3]}, "n": null, "s": "text"})"},
      {R"([{"op": "copy", "from": "/a/b", "path": "/a/c/0"}])",
       R"({"a": {"b": 1, "c": [1, 1, 2, 3]}, "n": null, "s": "text"})"},
      {R"([{"op": "test", "path": "/a/b", "value": 1}, {"op": "replace", "path": "/n", "value": 0}])",
       R"({"a": {"b": 1, "c": [1, 2, 3]}, "n": 0, "s": "text"})"},
      // The member "ab" is not a child of "a".
      {R"([{"op": "move", "from": "/a", "path": "/ab"}])",
       R"({"ab": {"b": 1, "c": [1, 2, 3]}, "n": null, "s": "text"})"},
      {R"([{"op": "replace", "path": "", "value": {"z": 0}}])", R"({"z": 0})"},
  };
  for (const auto& c : cases) {
    json document = patch_document();
    const auto applied = apply_json_patch(document, json::parse(c.patch));
    // The message is only evaluated when the check fails, so error() is not reached for a patch
    // that applied.
    ASSERT_TRUE(applied.has_value()) << c.patch << ": " << applied.error().to_string();
    // Both sides are parsed values, so spacing and member order in the expected text do not
    // matter.
    EXPECT_EQ(document, json::parse(c.expected)) << c.patch;
  }
}

// Indexes count from 0: in the patch with a valid add followed by 5, the fault is in operation 1.
// A shape fault names the index alone, while a fault in applying also names the operation and its
// "path". For copy and move that is the target, so copying /a/b to /n/x complains about /n/x.
TEST(JsonPatch, RefusesWhatTheRfcRefusesNamingIndexAndPath) {
  const struct {
    const char* patch;
    const char* error;
  } cases[] = {
      // The shape, before anything is applied.
      {R"({})", "invalid params: invalid JSON Patch: invalid type: map, expected a sequence"},
      {R"(null)", "invalid params: invalid JSON Patch: invalid type: null, expected a sequence"},
      {R"([{"op": "add", "path": "/x", "value": 1}, 5])",
       "invalid params: invalid JSON Patch: operation 1: invalid type: integer `5`, expected "
       "struct PatchOperation"},
      {R"([{"path": "/x"}])",
       "invalid params: invalid JSON Patch: operation 0: missing field `op`"},
      {R"([{"op": "merge", "path": "/x"}])",
       "invalid params: invalid JSON Patch: operation 0: unknown variant `merge`, expected one of "
       "`add`, `remove`, `replace`, `move`, `copy`, `test`"},
      {R"([{"op": "add", "value": 1}])",
       "invalid params: invalid JSON Patch: operation 0: missing field `path`"},
      {R"([{"op": "add", "path": "x", "value": 1}])",
       "invalid params: invalid JSON Patch: operation 0: invalid JSON Pointer \"x\""},
      {R"([{"op": "replace", "path": "/x"}])",
       "invalid params: invalid JSON Patch: operation 0: missing field `value`"},
      {R"([{"op": "copy", "path": "/x", "from": 3}])",
       "invalid params: invalid JSON Patch: operation 0: invalid type: integer `3`, expected a "
       "string"},
      // The operations, in order.
      {R"([{"op": "add", "path": "/a/b", "value": 2}, {"op": "add", "path": "/q/r", "value": 1}])",
       "invalid params: patch failed: operation 1 (\"add\" at \"/q/r\"): key 'q' not found"},
      {R"([{"op": "remove", "path": "/a/zz"}])",
       "invalid params: patch failed: operation 0 (\"remove\" at \"/a/zz\"): key 'zz' not found"},
      {R"([{"op": "test", "path": "/a/b", "value": 2}])",
       "invalid params: patch failed: operation 0 (\"test\" at \"/a/b\"): unsuccessful: "
       "{\"op\":\"test\",\"path\":\"/a/b\",\"value\":2}"},
      {R"([{"op": "move", "from": "/a", "path": "/a/c/0"}])",
       "invalid params: patch failed: operation 0 (\"move\" at \"/a/c/0\"): a value cannot be "
       "moved into one of its own children"},
      {R"([{"op": "add", "path": "/n/x", "value": 1}])",
       "invalid params: patch failed: operation 0 (\"add\" at \"/n/x\"): the parent of the path is "
       "null, not an object or an array"},
      {R"([{"op": "copy", "from": "/a/b", "path": "/n/x"}])",
       "invalid params: patch failed: operation 0 (\"copy\" at \"/n/x\"): the parent of the path "
       "is null, not an object or an array"},
      {R"([{"op": "move", "from": "/a/b", "path": "/s/x"}])",
       "invalid params: patch failed: operation 0 (\"move\" at \"/s/x\"): the parent of the path "
       "is a string, not an object or an array"},
      {R"([{"op": "remove", "path": "/s/0"}])",
       "invalid params: patch failed: operation 0 (\"remove\" at \"/s/0\"): the parent of the "
       "path is a string, not an object or an array"},
      {R"([{"op": "add", "path": "/a/c/9", "value": 1}])",
       "invalid params: patch failed: operation 0 (\"add\" at \"/a/c/9\"): array index 9 is out of "
       "range"},
  };
  for (const auto& c : cases) {
    json document = patch_document();
    const auto applied = apply_json_patch(document, json::parse(c.patch));
    // The next line reads error(), which only a refused patch has, so the test stops here if the
    // patch applied.
    ASSERT_FALSE(applied.has_value()) << c.patch;
    // The whole text is compared, prefix and punctuation included, so rewording a message needs
    // the same edit in the table.
    EXPECT_EQ(applied.error().to_string(), c.error) << c.patch;
  }
}

}  // namespace
}  // namespace tavolen::core::ui_layout
