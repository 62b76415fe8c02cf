/*
 * Tests how snapshots are read from text and written back: the round trip, the exact written form,
 * the object and array forms, error texts with their positions, the nesting limit and the pretty
 * writer on its own. Many error cases start from Lines, a valid text of seven lines, and swap a
 * member, so the expected line number follows from the member replaced. Reads that must succeed
 * mostly go through read_snapshot, while refusals call Snapshot::from_json_text and look at the
 * error.
 */
#include "core/ui_layout/snapshot.h"

#include <gtest/gtest.h>

#include "core/ui_layout/pretty_json.h"
#include "jsonrpc/json_reader.h"

namespace tavolen::core::ui_layout {
namespace {

using nlohmann::json;

// The empty braces make props null, not an empty object, which is also what reading a node without
// "props" must give.
Node leaf(std::string id, std::string kind) { return Node{std::move(id), std::move(kind), {}, {}}; }

// Marks the test as failed on a refused text but goes on with an empty Snapshot, because the
// ASSERT macros cannot be used in a function that returns a value. That also lets it stand inside
// other expectations.
Snapshot read_snapshot(std::string_view text) {
  auto snapshot = Snapshot::from_json_text(text);
  EXPECT_TRUE(snapshot.has_value()) << text << "\n: " << snapshot.error().to_string();
  return snapshot.value_or(Snapshot{});
}

// A valid snapshot file, one member per line, whose lines the error cases
// replace one at a time.
struct Lines {
  // The two leading blanks count towards the expected columns: here the value 3 stands at column
  // 14. A replacement also has to keep the comma at the end, which all members but the last carry.
  std::string version = R"(  "version": 3,)";
  std::string created_at = R"(  "created_at_ms": 1700000000000,)";
  std::string reason = R"(  "reason": "add chart",)";
  std::string patch = R"(  "patch": [{"op": "add", "path": "/root/children/0"}],)";
  std::string layout = R"(  "layout": {"root": {"id": "r", "kind": "page"}})";

  std::string text() const {
    return "{\n" + version + "\n" + created_at + "\n" + reason + "\n" + patch + "\n" + layout +
           "\n}";
  }
};

TEST(SnapshotTest, RichSnapshotRoundTripsThroughItsText) {
  Snapshot snapshot;
  // Written as a subtraction because 9223372036854775808 does not fit a signed 64-bit type, so the
  // smallest value has no literal of its own.
  snapshot.version = -9223372036854775807 - 1;
  // Needs 101 bits, so it is lost if any step narrows the stamp to 64. The digits are also checked
  // in the text below, since a round trip alone would pass if writer and reader shared the same
  // mistake.
  snapshot.created_at_ms = Uint128{1} << 100;
  snapshot.reason = "move \"chart\"\nto the left \xE2\x86\x90";
  snapshot.patch = json::array({json{{"op", "replace"},
                                     {"path", "/root/props/title"},
                                     {"value", json{{"z", 1}, {"a", json::array()}}}},
                                json{{"op", "remove"}, {"path", "/root/children/1"}}});
  // Node b has an empty object as props while a and c have null. Equality after the round trip
  // needs the two kept apart.
  snapshot.layout = UiLayout{
      Node{"r",
           "page",
           json{{"title", "Home"}, {"ratio", 0.25}},
           {leaf("a", "clock"), Node{"b", "group", json::object(), {leaf("c", "notes")}}}}};
  const std::string text = snapshot.to_pretty_json();
  EXPECT_EQ(read_snapshot(text), snapshot);
  EXPECT_NE(text.find("\"created_at_ms\": 1267650600228229401496703205376,"), std::string::npos);
  EXPECT_FALSE(text.ends_with("\n"));
}

// Shows which keys are sorted: the patch is built with path before op but written with op first,
// and the props come out as a, b. The node's own fields keep their declared order, so children
// stays last although it would sort first. The leaf has null props and no children, and both keys
// are left out.
TEST(SnapshotTest, PrettyTextKeepsFieldOrderAndSortsThePatch) {
  Snapshot snapshot;
  snapshot.version = 2;
  snapshot.created_at_ms = 1700000000123;
  snapshot.reason = "init";
  snapshot.patch = json::array({json{{"path", "/root"}, {"op", "add"}, {"value", json::object()}}});
  snapshot.layout =
      UiLayout{Node{"r", "page", json{{"b", 1}, {"a", json::array()}}, {leaf("c", "clock")}}};
  EXPECT_EQ(snapshot.to_pretty_json(),
            "{\n"
            "  \"version\": 2,\n"
            "  \"created_at_ms\": 1700000000123,\n"
            "  \"reason\": \"init\",\n"
            "  \"patch\": [\n"
            "    {\n"
            "      \"op\": \"add\",\n"
            "      \"path\": \"/root\",\n"
            "      \"value\": {}\n"
            "    }\n"
            "  ],\n"
            "  \"layout\": {\n"
            "    \"root\": {\n"
            "      \"id\": \"r\",\n"
            "      \"kind\": \"page\",\n"
            "      \"props\": {\n"
            "        \"a\": [],\n"
            "        \"b\": 1\n"
            "      },\n"
            "      \"children\": [\n"
            "        {\n"
            "          \"id\": \"c\",\n"
            "          \"kind\": \"clock\"\n"
            "        }\n"
            "      ]\n"
            "    }\n"
            "  }\n"
            "}");
}

TEST(SnapshotTest, ReadsBothFormsAndSkipsUnknownKeys) {
  const Snapshot expected{3, 1700000000000, "add chart",
                          json::array({json{{"op", "add"}, {"path", "/root/children/0"}}}),
                          UiLayout{leaf("r", "page")}};
  EXPECT_EQ(read_snapshot(Lines{}.text()), expected);
  // In the array form values stand in field order at each level: the layout is an array holding
  // just the root, and the root gives id and kind and leaves off the optional props and children.
  EXPECT_EQ(read_snapshot(R"([3, 1700000000000, "add chart", [{"op": "add",
      "path": "/root/children/0"}], [["r", "page"]]])"),
            expected);
  Lines extra;
  // An unknown key is skipped with its whole nested value, and giving it twice is no fault; only
  // the keys of a record are held to that rule.
  extra.reason = R"(  "reason": "add chart", "note": {"a": [1, {"b": null}]}, "note": 2,)";
  EXPECT_EQ(read_snapshot(extra.text()), expected);

  // Free values keep the later of two equal keys; a patch may be any value.
  const Snapshot free = read_snapshot(
      R"({"version": 0, "created_at_ms": 0, "reason": "", "patch": {"a": 1, "a": 2},
          "layout": {"root": {"id": "r", "kind": "k", "props": {"x": 1, "x": [2]}}}})");
  EXPECT_EQ(free.patch, (json{{"a", 2}}));
  EXPECT_EQ(free.layout.root.props, (json{{"x", json::array({2})}}));
  // A null counts as a patch that is present, so the required field is satisfied.
  EXPECT_EQ(read_snapshot(R"([1, 2, "r", null, [["r", "k"]]])").patch, json());
}

// A value of the wrong type is reported at its last byte: 1.0 on the version line fills columns 14
// to 16, hence column 16. A repeated key is reported at its closing quote, and a missing field or
// element at the bracket that closes the record. The stamp -5 is refused at its minus sign, column
// 20.
TEST(SnapshotTest, RejectsMalformedTextsWithPositions) {
  // Takes the edit as a function so that a case can change several lines at once, as the one for
  // the missing version does, and starts from fresh Lines on each call.
  const auto with = [](auto edit) {
    Lines lines;
    edit(lines);
    return lines.text();
  };
  const struct {
    std::string text;
    std::string error;
  } cases[] = {
      {with([](Lines& l) { l.created_at = R"(  "version": 4,)"; }),
       "duplicate field `version` at line 3 column 11"},
      {with([](Lines& l) { l.version = R"(  "version": 9223372036854775808,)"; }),
       "invalid value: integer `9223372036854775808`, expected i64 at line 2 column 32"},
      {with([](Lines& l) { l.version = R"(  "version": 1.0,)"; }),
       "invalid type: floating point `1.0`, expected i64 at line 2 column 16"},
      {with([](Lines& l) { l.version = R"(  "version": "3",)"; }),
       "invalid type: string \"3\", expected i64 at line 2 column 16"},
      {with([](Lines& l) { l.created_at = R"(  "created_at_ms": 1.5e3,)"; }),
       "invalid type: floating point `1500.0`, expected u128 at line 3 column 24"},
      {with([](Lines& l) { l.created_at = R"(  "created_at_ms": -5,)"; }),
       "number out of range at line 3 column 20"},
      {with([](Lines& l) { l.created_at = R"(  "created_at_ms": "5",)"; }),
       "invalid type: string \"5\", expected u128 at line 3 column 22"},
      {with([](Lines& l) {
         // This is 2 to the power of 128, one more than the field can hold. Its 39 digits start at
         // column 20, so the last one is at column 58.
         l.created_at = R"(  "created_at_ms": 340282366920938463463374607431768211456,)";
       }),
       "number out of range at line 3 column 58"},
      {with([](Lines& l) { l.reason = R"(  "reason": null,)"; }),
       "invalid type: null, expected a string at line 4 column 16"},
      {with([](Lines& l) { l.version = l.reason = R"(  "extra": 0,)"; }),
       "missing field `version` at line 7 column 1"},
      {with([](Lines& l) {
         l.layout = R"(  "layout": {"root": {"id": "r", "kind": "page",
        "children": null}})";
       }),
       "invalid type: null, expected a sequence at line 7 column 24"},
      {with([](Lines& l) { l.layout = R"(  "layout": {"root": ["a"]})"; }),
       "invalid length 1, expected struct Node with 4 elements at line 6 column 26"},
      {with([](Lines& l) { l.layout = R"(  "layout": {"root": ["a", "k", null, [], 5]})"; }),
       "trailing characters at line 6 column 43"},
      {with([](Lines& l) { l.layout = R"(  "layout": {"root": ["a", "k", null, [],]})"; }),
       "trailing comma at line 6 column 42"},
      {with([](Lines& l) { l.layout = R"(  "layout": {"root": ["a", "k",]})"; }),
       "trailing comma at line 6 column 32"},
      {with([](Lines& l) {
         // The comma after the last child is reported at the bracket behind it, column 33, not at
         // the comma itself.
         l.layout = R"(  "layout": {"root": {"id": "r", "kind": "page",
        "children": [["a", "k"],]}})";
       }),
       "trailing comma at line 7 column 33"},
      {with([](Lines& l) { l.layout = R"(  "layout": {"root": {"id": "r", "id": "s"}})"; }),
       "duplicate field `id` at line 6 column 37"},
      {with([](Lines& l) { l.layout = R"(  "layout": {"root": 7})"; }),
       "invalid type: integer `7`, expected struct Node at line 6 column 22"},
      {with([](Lines& l) { l.layout = R"(  "layout": "page")"; }),
       "invalid type: string \"page\", expected struct UiLayout at line 6 column 18"},
      {Lines{}.text() + "\n{}", "trailing characters at line 8 column 1"},
      {Lines{}.text() + ",", "trailing characters at line 7 column 2"},
      {with([](Lines& l) { l.reason = R"(  "reason": "add chart)"; }),
       "control character (\\u0000-\\u001F) found while parsing a string at line 4 column 23"},
      {"[1, 2, \"r\", null]",
       "invalid length 4, expected struct Snapshot with 5 elements at line "
       "1 column 17"},
      {"[1, 2, \"r\", null, [[\"a\", \"k\"]], 6]", "trailing characters at line 1 column 33"},
      {"[1, 2, \"r\", null, [[\"a\", \"k\"]] , ]", "trailing comma at line 1 column 34"},
      {"[1, 2, \"r\", null, [[\"a\", \"k\"]],", "EOF while parsing a value at line 1 column 32"},
      {"\"snapshot\"",
       "invalid type: string \"snapshot\", expected struct Snapshot at line 1 "
       "column 10"},
      {"", "EOF while parsing a value at line 1 column 1"},
      {"{\"version\" 1}", "expected `:` at line 1 column 12"},
      // The first fault in the text wins: a record fault before a syntax error ...
      {"{\"version\": 1.5, \"created_at_ms\": ",
       "invalid type: floating point `1.5`, expected i64 at line 1 column 15"},
      // ... and a syntax error before a record fault.
      {"{\"version\": 1 \"version\": 2}", "expected `,` or `}` at line 1 column 15"},
      // Text order, not field order: the bad reason comes before the bad version.
      {"{\"reason\": 5, \"version\": 1.5}",
       "invalid type: integer `5`, expected a string at line 1 column 12"},
  };
  for (const auto& c : cases) {
    const auto snapshot = Snapshot::from_json_text(c.text);
    ASSERT_FALSE(snapshot.has_value()) << c.text;
    EXPECT_EQ(snapshot.error().to_string(), c.error) << c.text;
  }
}

TEST(SnapshotTest, TextThatIsNotJsonNeverReads) {
  // Every proper prefix of a valid file, and every one-byte change that
  // breaks its syntax, must be refused, whatever the record reader saw first.
  Lines lines;
  lines.layout = R"(  "layout": [["r", "page", {"a": [1, "\u00e9"]}, [{"id": "c", "kind": "k"}]]])";
  const std::string text = lines.text();
  // The loops below only expect refusals, so a text that was broken from the start would pass them
  // without proving anything.
  ASSERT_TRUE(Snapshot::from_json_text(text).has_value());
  // Ends one short of the full size. Each of these prefixes lacks at least the closing brace, and
  // length 0 is the empty text.
  for (std::size_t length = 0; length < text.size(); ++length) {
    EXPECT_FALSE(Snapshot::from_json_text(text.substr(0, length)).has_value()) << length;
  }
  for (std::size_t at = 0; at < text.size(); ++at) {
    for (const char byte : {'"', ',', ']', '}', '[', '{', ':', 'x', '\\', '\0'}) {
      std::string changed = text;
      changed[at] = byte;
      // Some changes leave valid JSON, such as a byte written over itself or an x inside the
      // reason. Such a text may rightly read as a snapshot, so it is passed over.
      if (jsonrpc::read_json(changed).has_value()) continue;
      EXPECT_FALSE(Snapshot::from_json_text(changed).has_value()) << changed;
    }
  }
}

TEST(SnapshotTest, NestingIsLimitedTo127Levels) {
  // The snapshot object is the first level, so its patch may nest 126 deep.
  const auto with_patch_depth = [](std::size_t depth) {
    return "{\"version\": 1, \"created_at_ms\": 2, \"reason\": \"r\", \"patch\": " +
           std::string(depth, '[') + std::string(depth, ']') +
           ", \"layout\": {\"root\": [\"a\", \"k\"]}}";
  };
  EXPECT_TRUE(Snapshot::from_json_text(with_patch_depth(126)).has_value());
  // The text before the patch is 59 bytes long, so the 127th opening bracket, which begins level
  // 128, stands at column 59 + 127 = 186.
  const auto too_deep = Snapshot::from_json_text(with_patch_depth(127));
  ASSERT_FALSE(too_deep.has_value());
  EXPECT_EQ(too_deep.error().to_string(), "recursion limit exceeded at line 1 column 186");

  // Writing has no limit; reading the text back does.
  Node deep = leaf("n0", "k");
  // Each node around another adds two levels, its object and its children array. The 70 nodes make
  // 70 objects and 69 arrays, and with the snapshot and layout objects that is 141 levels, well
  // past the limit.
  for (int i = 1; i < 70; ++i) deep = Node{"n" + std::to_string(i), "k", {}, {deep}};
  Snapshot snapshot{1, 1, "deep", json(), UiLayout{deep}};
  const auto back = Snapshot::from_json_text(snapshot.to_pretty_json());
  ASSERT_FALSE(back.has_value());
  // Only the description is compared, because the position depends on the indentation of the
  // written text.
  EXPECT_TRUE(back.error().description == "recursion limit exceeded") << back.error().to_string();
}

// The keys of a plain json value are sorted, so a comes first although b was given first. The
// value 10.0 must keep its fraction, or it would read back as an integer.
TEST(SnapshotTest, PrettyWriterForValues) {
  std::string out;
  write_pretty_json(
      json{{"b", json::array({1, -2, 2.5, 10.0, true, nullptr, "x\ty"})}, {"a", json::object()}},
      out);
  EXPECT_EQ(out,
            "{\n  \"a\": {},\n  \"b\": [\n    1,\n    -2,\n    2.5,\n    10.0,\n    true,\n"
            "    null,\n    \"x\\ty\"\n  ]\n}");
  out.clear();
  nlohmann::ordered_json ordered = nlohmann::ordered_json::object();
  ordered["z"] = 1;
  ordered["a"] = std::numeric_limits<double>::infinity();
  // Level 1 indents the members by 4 blanks and the closing brace by 2, but not the opening brace.
  // The order z, a is the order of insertion, and infinity, which JSON cannot express, becomes
  // null.
  write_pretty_json(ordered, out, 1);
  EXPECT_EQ(out, "{\n    \"z\": 1,\n    \"a\": null\n  }");
}

// This stamp has all 128 bits set and is the last one accepted; the next integer is among the
// refused texts above.
TEST(SnapshotTest, ReadsTheLargest128BitStamp) {
  const auto max =
      read_snapshot(R"([1, 340282366920938463463374607431768211455, "r", null, [["a", "k"]]])");
  EXPECT_EQ(max.created_at_ms, ~Uint128{0});
}

}  // namespace
}  // namespace tavolen::core::ui_layout
