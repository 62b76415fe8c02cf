/*
 * Checks the field readers of YAML records against tables of one-line documents. The reader tests
 * go through value_of, which loads a text with load_single_document and hands on the node under
 * "v". Accepted spellings are compared by value, refused ones by message or by the lack of a
 * value. The last test leaves the readers aside and compares the strict document loader with the
 * one that also takes a text without a document.
 */
#include "core/yaml/yaml_fields.h"

#include <gtest/gtest.h>

#include "core/yaml/yaml_document.h"

namespace tavolen::core::yaml {
namespace {

// The value under the key "v" of a one-line mapping.
YAML::Node value_of(const std::string& text) {
  // A failed load is reported here, and the lookup then runs on a fresh empty node, so the caller
  // still reaches its own check.
  auto root = load_single_document(text);
  EXPECT_TRUE(root.has_value()) << text;
  return root.value_or(YAML::Node())["v"];
}

TEST(YamlFieldsTest, DescribesResolvedValues) {
  // Numbers are named by their value, not their spelling: 2.50 comes back as 2.5 and 1e3 as
  // 1000.0.
  const struct {
    const char* text;
    const char* description;
  } cases[] = {
      {"v: ~", "null"},
      {"v: True", "boolean `true`"},
      {"v: -5", "integer `-5`"},
      {"v: 2.50", "floating point `2.5`"},
      {"v: 1e3", "floating point `1000.0`"},
      {"v: '5'", "string \"5\""},
      {"v: word", "string \"word\""},
      {"v: [a]", "sequence"},
      {"v: {a: 1}", "map"},
  };
  for (const auto& c : cases)
    EXPECT_EQ(describe_yaml_value(value_of(c.text)), c.description) << c.text;
}

TEST(YamlFieldsTest, ReadsCounts) {
  const struct {
    const char* text;
    std::optional<std::uint64_t> value;
  } read[] = {
      {"v: 0", 0},          {"v: 300", 300},           {"v: +7", 7},
      {"v: 0x1f", 31},      {"v: 0o17", 15},           {"v: 0b1010", 10},
      {"v: +0xFF", 255},    {"v: !!int '12'", 12},     {"v: ~", std::nullopt},
      {"v:", std::nullopt}, {"v: NULL", std::nullopt},
  };
  for (const auto& c : read) {
    const auto value = read_yaml_optional_u64(value_of(c.text));
    ASSERT_TRUE(value.has_value()) << c.text << ": " << value.error().to_string();
    EXPECT_EQ(*value, c.value) << c.text;
  }
  // A negative integer has the right type but lies out of range, so its message says "invalid
  // value" where the others say "invalid type". A prefix without fitting digits makes no number,
  // so 0x and 0b12 are named as strings.
  const struct {
    const char* text;
    const char* message;
  } refused[] = {
      {"v: -1", "invalid value: integer `-1`, expected u64"},
      {"v: 1.0", "invalid type: floating point `1.0`, expected u64"},
      {"v: '1'", "invalid type: string \"1\", expected u64"},
      {"v: 0x", "invalid type: string \"0x\", expected u64"},
      {"v: 0b12", "invalid type: string \"0b12\", expected u64"},
      {"v: +-1", "invalid type: string \"+-1\", expected u64"},
      {"v: [1]", "invalid type: sequence, expected u64"},
  };
  for (const auto& c : refused) {
    const auto value = read_yaml_optional_u64(value_of(c.text));
    ASSERT_FALSE(value.has_value()) << c.text;
    EXPECT_EQ(value.error().message, c.message) << c.text;
  }
}

TEST(YamlFieldsTest, ReadsOnlyUnquotedBooleans) {
  for (const char* yes : {"v: true", "v: True", "v: TRUE", "v: !!bool true"}) {
    EXPECT_EQ(read_yaml_bool(value_of(yes)), true) << yes;
  }
  // An expected that holds an error equals neither true nor false, so a refusal can't pass for
  // false here.
  for (const char* no : {"v: false", "v: False", "v: FALSE"}) {
    EXPECT_EQ(read_yaml_bool(value_of(no)), false) << no;
  }
  for (const char* refused : {"v: 'true'", "v: tRUE", "v: yes", "v: 1", "v: ~", "v: [true]"}) {
    EXPECT_FALSE(read_yaml_bool(value_of(refused)).has_value()) << refused;
  }
}

TEST(YamlFieldsTest, TextListsTellAnEmptyValueFromANullWord) {
  using Texts = std::vector<std::string>;
  const struct {
    std::string text;
    std::optional<Texts> items;
  } cases[] = {
      {"v:", Texts{}},
      {"v:\nw: 1", Texts{}},
      {"v: []", Texts{}},
      {"v: [a, 2, ~]", Texts{"a", "2", "~"}},
      {"v:\n  - x\n  - 'y z'", Texts{"x", "y z"}},
      {"v: ~", std::nullopt},
      {"v: null", std::nullopt},
      {"v: word", std::nullopt},
      {"v: {a: b}", std::nullopt},
      {"v: [[a]]", std::nullopt},
  };
  for (const auto& c : cases) {
    // The whole text goes along with the node, since "v:" and "v: ~" both resolve to null and
    // differ only in what was written.
    const auto items = read_yaml_text_list(value_of(c.text), c.text);
    EXPECT_EQ(items.has_value(), c.items.has_value()) << c.text;
    if (items && c.items) {
      EXPECT_EQ(*items, *c.items) << c.text;
    }
  }
}

TEST(YamlFieldsTest, StringScalarsByTheCoreSchema) {
  // A {} means the reader must give no string. A custom tag has that effect too, even on a plain
  // word.
  const struct {
    const char* text;
    std::optional<std::string> value;
  } cases[] = {
      {"v: none", "none"}, {"v: '5'", "5"}, {"v: !!str 5", "5"},  {"v: \"\"", ""},
      {"v: 5", {}},        {"v: true", {}}, {"v: ~", {}},         {"v:", {}},
      {"v: 1.5", {}},      {"v: [a]", {}},  {"v: !custom x", {}},
  };
  for (const auto& c : cases) EXPECT_EQ(yaml_string_scalar(value_of(c.text)), c.value) << c.text;
}

TEST(YamlFieldsTest, NoDocumentReadsAsAnEmptyRootWhereAllowed) {
  for (const char* text : {"", "\n", "# comment only\n"}) {
    const auto root = load_single_document_or_empty(text);
    ASSERT_TRUE(root.has_value()) << text;
    EXPECT_TRUE(is_empty_plain_value(*root, text)) << text;
    EXPECT_FALSE(load_single_document(text).has_value()) << text;
  }
  EXPECT_TRUE(load_single_document_or_empty("a: 1")->IsMap());
  // The leniency covers a missing document, not a second one or an unclosed quote.
  const auto two = load_single_document_or_empty("a: 1\n---\nb: 2");
  ASSERT_FALSE(two.has_value());
  EXPECT_EQ(two.error().message, "the text holds more than one YAML document");
  EXPECT_FALSE(load_single_document_or_empty("a: 'open").has_value());
}

}  // namespace
}  // namespace tavolen::core::yaml
