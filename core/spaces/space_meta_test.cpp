/*
 * Checks how frontmatter text becomes a SpaceMeta and how a SpaceStatus becomes its word. The
 * accepted inputs are compared with whole expected records built by `named`, so a field that
 * should have stayed unset shows up as a failure too. The rejected inputs are compared by full
 * error text, position included, except for broken YAML syntax, where a line and some message are
 * enough. The larger tests loop over tables of cases, and each row's name labels its failures.
 */
#include "core/spaces/space_meta.h"

#include <gtest/gtest.h>

namespace tavolen::core::spaces {
namespace {

using Names = std::vector<std::string>;

// A space record with the name set and the other fields as `edit` leaves them.
SpaceMeta named(std::string name, void (*edit)(SpaceMeta&) = nullptr) {
  SpaceMeta meta;
  meta.name = std::move(name);
  // Only a lambda without captures converts to this function pointer, so an edit cannot use locals
  // of its test. A null edit leaves the other fields at their defaults: active status and no
  // optional values.
  if (edit) edit(meta);
  return meta;
}

TEST(SpaceMetaTest, TitleAloneGivesAnActiveSpace) {
  const auto meta = SpaceMeta::from_yaml("title: Work");
  ASSERT_TRUE(meta.has_value()) << meta.error().to_string();
  // The defaulted equality covers all the fields, so this also proves that the optional ones are
  // unset and the status is active.
  EXPECT_EQ(*meta, named("Work"));
}

TEST(SpaceMetaTest, ReadsEveryField) {
  const auto meta = SpaceMeta::from_yaml(
      "name: Garden\n"
      "description: Veg beds\n"
      "status: archived\n"
      "icon: leaf\n"
      "theme: green\n"
      "flavors: [researcher, writer]\n"
      "model: claude-x\n"
      "thinking: high\n"
      "created_at: 2026-01-31T09:05:00Z\n"
      "nested: {list: [1, {deep: true}]}\n");
  ASSERT_TRUE(meta.has_value()) << meta.error().to_string();
  // `created_at` and `nested` have no member to land in, so equality shows that unknown keys are
  // passed over, even when their values are nested lists and mappings.
  EXPECT_EQ(*meta, named("Garden", [](SpaceMeta& m) {
    m.goal = "Veg beds";
    m.status = SpaceStatus::Archived;
    m.icon = "leaf";
    m.theme = "green";
    m.flavors = Names{"researcher", "writer"};
    m.model = "claude-x";
    m.thinking = "high";
  }));
}

TEST(SpaceMetaTest, ValueShapes) {
  // A plain null (`~`, `NULL`, nothing at all, or a tagged null) makes an optional field absent,
  // while a quoted value is text: `goal: ''` gives an empty string. The required name has no
  // absent state, so it keeps the characters as written: `~` stays "~" and `1.50` does not shrink
  // to 1.5.
  const struct {
    const char* name;
    const char* frontmatter;
    SpaceMeta expected;
  } cases[] = {
      {"number_name_keeps_digits", "name: 2024", named("2024")},
      {"bool_name_keeps_word", "name: true", named("true")},
      {"float_name_keeps_written_form", "name: 1.50", named("1.50")},
      {"tilde_goal_is_absent", "name: A\ngoal: ~", named("A")},
      {"null_word_goal_is_absent", "name: A\ngoal: NULL", named("A")},
      {"empty_goal_is_absent", "name: A\ngoal:", named("A")},
      {"tagged_null_goal_is_absent", "name: A\ngoal: !!null ''", named("A")},
      {"quoted_empty_goal_is_present", "name: A\ngoal: ''",
       named("A", [](SpaceMeta& m) { m.goal = ""; })},
      {"quoted_null_word_is_text", "name: A\nicon: 'null'",
       named("A", [](SpaceMeta& m) { m.icon = "null"; })},
      {"block_flavors", "name: A\nflavors:\n  - one\n  - two",
       named("A",
             [](SpaceMeta& m) {
               m.flavors = Names{"one", "two"};
             })},
      {"empty_flavors_list", "name: A\nflavors: []",
       named("A", [](SpaceMeta& m) { m.flavors = Names{}; })},
      {"null_flavors", "name: A\nflavors: ~", named("A")},
      {"empty_flavors_value", "name: A\nflavors:", named("A")},
      {"active_status", "name: A\nstatus: active", named("A")},
      {"empty_document_marker_root", "---\nname: A\n", named("A")},
      {"null_key_is_skipped", "~: 1\nname: A\n: 2", named("A")},
      {"tilde_name_keeps_its_text", "name: ~", named("~")},
      {"null_word_name_keeps_its_text", "title: &n Null # c", named("Null")},
      {"empty_name_is_empty_text", "name:\nicon: x", named("", [](SpaceMeta& m) { m.icon = "x"; })},
      {"null_flavor_items_keep_their_text", "name: A\nflavors: [a, ~, null, '']",
       named("A",
             [](SpaceMeta& m) {
               // List items are plain strings, so null words stay text here, although a null for
               // the whole list means no list.
               m.flavors = Names{"a", "~", "null", ""};
             })},
      {"empty_block_flavor_item", "name: A\nflavors:\n  - NULL\n  -\n  - b",
       named("A",
             [](SpaceMeta& m) {
               m.flavors = Names{"NULL", "", "b"};
             })},
  };
  for (const auto& c : cases) {
    const auto meta = SpaceMeta::from_yaml(c.frontmatter);
    // ASSERT ends the whole test at the first row that fails to parse, because `*meta` must not be
    // read without a value. A wrong value only marks its row, and the loop goes on.
    ASSERT_TRUE(meta.has_value()) << c.name << ": " << meta.error().to_string();
    EXPECT_EQ(*meta, c.expected) << c.name;
  }
}

TEST(SpaceMetaTest, RejectsTheWholeRecord) {
  // Positions count from 1 and point at the offending key or value. In `status: Archived` the key,
  // colon and space take 8 characters, so the value is at column 9. Duplicates are reported under
  // the main field name, so `title` after `name` is a duplicate `name`. A missing field or an
  // empty text has no place to point at and gives no position.
  const struct {
    const char* name;
    const char* frontmatter;
    std::string error;
  } cases[] = {
      {"name_and_title", "name: A\ntitle: B", "duplicate field `name` at line 2 column 1"},
      {"same_key_twice", "name: A\nicon: x\nicon: y", "duplicate field `icon` at line 3 column 1"},
      {"goal_and_description", "name: A\ngoal: x\ndescription: y",
       "duplicate field `goal` at line 3 column 1"},
      {"capital_status", "name: A\nstatus: Archived",
       "unknown variant `Archived`, expected `active` or `archived` at line 2 column 9"},
      {"single_flavor_word", "name: A\nflavors: writer",
       "invalid type: string \"writer\", expected a sequence at line 2 column 10"},
      {"flavor_not_scalar", "name: A\nflavors: [[a]]",
       "invalid type: sequence, expected a string at line 2 column 11"},
      {"name_is_a_list", "name: [a]",
       "invalid type: sequence, expected a string at line 1 column 7"},
      {"missing_name", "goal: x", "missing field `name`"},
      {"empty_flow_mapping", "{}", "missing field `name`"},
      {"empty_text", "", "end of stream: the text holds no YAML document"},
      {"blank_and_comment_only", "\n# nothing\n", "end of stream: the text holds no YAML document"},
      {"root_is_a_list", "- a", "invalid type: sequence, expected a mapping at line 1 column 1"},
      {"root_is_a_tilde", "~", "invalid type: null, expected a mapping at line 1 column 1"},
      {"root_is_a_null_word", "--- null # c",
       "invalid type: null, expected a mapping at line 1 column 5"},
      {"root_is_a_word", "hello",
       "invalid type: string \"hello\", expected a mapping at line 1 column 1"},
      {"two_documents", "name: A\n---\nname: B",
       "the text holds more than one YAML document at line 3 column 1"},
  };
  for (const auto& c : cases) {
    const auto meta = SpaceMeta::from_yaml(c.frontmatter);
    ASSERT_FALSE(meta.has_value()) << c.name;
    EXPECT_EQ(meta.error().to_string(), c.error) << c.name;
  }
}

TEST(SpaceMetaTest, ParseErrorsCarryTheReadersPosition) {
  // The three inputs are an unclosed quote, an alias without an anchor and a bad indent. They fail
  // in the YAML syntax itself, before any field is looked at, so the wording is left open.
  for (const char* broken : {"name: 'unclosed", "name: *missing_anchor", "a:\n  b: 1\n c: 2"}) {
    const auto meta = SpaceMeta::from_yaml(broken);
    ASSERT_FALSE(meta.has_value()) << broken;
    EXPECT_TRUE(meta.error().line.has_value()) << broken << ": " << meta.error().to_string();
    EXPECT_FALSE(meta.error().message.empty());
  }
}

TEST(SpaceMetaTest, StatusWords) {
  EXPECT_EQ(to_string(SpaceStatus::Active), "active");
  EXPECT_EQ(to_string(SpaceStatus::Archived), "archived");
}

}  // namespace
}  // namespace tavolen::core::spaces
