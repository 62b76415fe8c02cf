/*
 * Checks the generic YAML value from both sides: how texts resolve into typed values, and how
 * edited or hand-built mappings are written out and read again. Expected values are built with the
 * same types the reader returns, so a comparison covers the type, the tag and the order of entries
 * as well as the content. Failures are checked by message, with the position where the mapping
 * reader reports one.
 */
#include "core/yaml/yaml_value.h"

#include <gtest/gtest.h>

#include <cmath>

namespace tavolen::core::yaml {
namespace {

YamlValue text(const char* value) { return YamlValue::text(value); }

YamlValue read_value(std::string_view yaml) {
  // A text that fails to load is reported here and replaced by a null value, so the calling test
  // carries on. The error is read only when the check fails, when there is one.
  auto value = yaml_value_from_str(yaml);
  EXPECT_TRUE(value.has_value()) << yaml << ": " << value.error().to_string();
  return value.value_or(YamlValue());
}

TEST(YamlValueTest, ResolvesPlainScalarsByTheCoreSchema) {
  // The expected values spell out their integer types because variants of different alternatives
  // are never equal: an int64 42 and a uint64 42 would differ. 18446744073709551615 is 2^64 - 1,
  // too big for int64, so it must come back as uint64.
  const struct {
    const char* yaml;
    YamlValue::Data expected;
  } cases[] = {
      {"~", YamlValue::Null{}},
      {"null", YamlValue::Null{}},
      {"---\n", YamlValue::Null{}},
      {"true", true},
      {"False", false},
      {"yes", std::string("yes")},
      {"42", std::int64_t{42}},
      {"-17", std::int64_t{-17}},
      {"0x1F", std::int64_t{31}},
      {"0o17", std::int64_t{15}},
      {"18446744073709551615", std::uint64_t{18446744073709551615u}},
      {"1.5", 1.5},
      {"-2e3", -2000.0},
      {".5", 0.5},
      {"'42'", std::string("42")},
      {"\"true\"", std::string("true")},
      {"!!str 42", std::string("42")},
      {"!!int '7'", std::int64_t{7}},
      {"plain words", std::string("plain words")},
      {"2026-01-31", std::string("2026-01-31")},
  };
  for (const auto& c : cases) EXPECT_EQ(read_value(c.yaml).data, c.expected) << c.yaml;
  EXPECT_TRUE(std::isinf(std::get<double>(read_value("-.inf").data)));
  // NaN isn't equal to itself, so it can't be a row of the table.
  EXPECT_TRUE(std::isnan(std::get<double>(read_value(".NaN").data)));
}

TEST(YamlValueTest, KeepsCustomTagsAndCollections) {
  const YamlValue tagged = read_value("!shared {agent_managed: true}");
  EXPECT_EQ(tagged.tag, "!shared");
  ASSERT_NE(tagged.as_mapping(), nullptr);
  // The tag stays on the mapping; the value inside resolves as usual and carries none.
  EXPECT_EQ(*tagged.as_mapping()->find("agent_managed"), YamlValue(true));

  const YamlValue list = read_value("- a\n- [1, b]\n");
  EXPECT_EQ(list, YamlValue(YamlSequence{
                      text("a"), YamlValue(YamlSequence{YamlValue(std::int64_t{1}), text("b")})}));
}

TEST(YamlValueTest, SharesTheDocumentRule) {
  // A comment starts no document, unlike a bare "---", which starts an empty one and reads as
  // null.
  for (const char* no_document : {"", "\n\n# comment only\n"}) {
    const auto value = yaml_value_from_str(no_document);
    ASSERT_FALSE(value.has_value());
    EXPECT_EQ(value.error().message, "end of stream: the text holds no YAML document");
  }
  EXPECT_FALSE(yaml_value_from_str("a: 1\n---\nb: 2\n").has_value());
  EXPECT_FALSE(yaml_value_from_str("a: [1\n").has_value());
}

TEST(YamlMappingTest, KeepsDocumentOrderAndUnknownShapes) {
  // The keys are out of alphabetical order on purpose of the check: sorted storage would put alpha
  // first.
  const auto mapping = yaml_mapping_from_str("zeta: 1\nalpha: {list: [1, 2]}\nmid: x\n");
  ASSERT_TRUE(mapping.has_value()) << mapping.error().to_string();
  ASSERT_EQ(mapping->size(), 3u);
  EXPECT_EQ(mapping->entries()[0].first, text("zeta"));
  EXPECT_EQ(mapping->entries()[1].first, text("alpha"));
  EXPECT_EQ(mapping->entries()[2].first, text("mid"));
  YamlMapping inner;
  inner.append(text("list"),
               YamlValue(YamlSequence{YamlValue(std::int64_t{1}), YamlValue(std::int64_t{2})}));
  EXPECT_EQ(*mapping->find("alpha"), YamlValue(inner));
}

TEST(YamlMappingTest, RootAndKeyRules) {
  EXPECT_EQ(yaml_mapping_from_str("{}"), YamlMapping());
  EXPECT_EQ(yaml_mapping_from_str("---\n"), YamlMapping());
  EXPECT_EQ(yaml_mapping_from_str("--- # nothing\n"), YamlMapping());
  const struct {
    const char* yaml;
    std::string error;
  } failures[] = {
      {"", "end of stream: the text holds no YAML document"},
      {"- a\n- b", "invalid type: sequence, expected a mapping at line 1 column 1"},
      {"just text", "invalid type: string \"just text\", expected a mapping at line 1 column 1"},
      {"~\n", "invalid type: null, expected a mapping at line 1 column 1"},
      {"Null", "invalid type: null, expected a mapping at line 1 column 1"},
      {"a: 1\nb: 2\na: 3", "duplicate entry with key \"a\" at line 3 column 1"},
      {"outer:\n  k: 1\n  k: 2", "duplicate entry with key \"k\" at line 3 column 3"},
  };
  for (const auto& c : failures) {
    const auto mapping = yaml_mapping_from_str(c.yaml);
    ASSERT_FALSE(mapping.has_value()) << c.yaml;
    EXPECT_EQ(mapping.error().to_string(), c.error) << c.yaml;
  }
}

TEST(YamlMappingTest, EditsKeepTheOrderOfOtherKeys) {
  auto mapping = yaml_mapping_from_str("name: Old\ndescription: d\ncreated_at: c\n").value();

  // The last entry, created_at, moves into the first place and description stays second. The new
  // keys then follow at the end, and the assignment to description changes its value without
  // moving it.
  EXPECT_TRUE(mapping.swap_remove("name"));
  EXPECT_FALSE(mapping.swap_remove("name"));
  mapping.insert_or_assign("title", text("New"));
  mapping.insert_or_assign("updated_at", text("u"));
  mapping.insert_or_assign("description", text("d2"));

  EXPECT_EQ(yaml_to_string(mapping).value(),
            "created_at: c\ndescription: d2\ntitle: New\nupdated_at: u\n");
}

TEST(YamlMappingTest, WrittenMappingReadsBackEqual) {
  YamlMapping mapping;
  for (const char* awkward : {"a: b", "# hash", "x #y", "line1\nline2", "'q'", "\"dq\"", "true",
                              "123", "", "~", "- item", "---", "...", "é ✓", " lead"}) {
    // The current size makes the keys distinct, k0, k1 and so on; a repeated key would overwrite
    // an earlier sample.
    mapping.insert_or_assign(std::string("k") + std::to_string(mapping.size()), text(awkward));
  }
  // This key must be written in quotes, or it would come back as a boolean and the mappings would
  // differ.
  mapping.insert_or_assign("true", text("key that reads as a boolean"));
  mapping.insert_or_assign("int", YamlValue(std::int64_t{-7}));
  // The number has to exceed the int64 maximum: a small uint64 would be read back as int64 and
  // compare unequal.
  mapping.insert_or_assign("big", YamlValue(std::uint64_t{18446744073709551615u}));
  // Written as "1.0", since a bare "1" would come back as an integer.
  mapping.insert_or_assign("float", YamlValue(1.0));
  mapping.insert_or_assign("tiny", YamlValue(1e-300));
  mapping.insert_or_assign("flag", YamlValue(false));
  mapping.insert_or_assign("nothing", YamlValue());
  mapping.insert_or_assign("list", YamlValue(YamlSequence{text("a"), YamlValue(YamlSequence{})}));
  mapping.insert_or_assign("empty_map", YamlValue(YamlMapping()));
  mapping.insert_or_assign("custom", YamlValue(std::string("v"), "!shared"));

  const auto written = yaml_to_string(mapping);
  ASSERT_TRUE(written.has_value()) << written.error().to_string();
  const auto reread = yaml_mapping_from_str(*written);
  ASSERT_TRUE(reread.has_value()) << *written << "\n" << reread.error().to_string();
  EXPECT_EQ(*reread, mapping) << *written;
}

TEST(YamlValueTest, AliasExpansionIsBounded) {
  // Each level names the one before it nine times: 9^9 values when expanded.
  std::string bomb = "a0: &a0 [x, x, x, x, x, x, x, x, x]\n";
  // A level costs one value plus nine times the level before: a0 takes 10, a1 91, a2 820, a3 7,381
  // and a4 66,430. With the root and the keys that makes 74,738 after a4, so the limit of 100,000
  // is reached inside a5, which alone would need 597,871.
  for (int level = 1; level <= 9; ++level) {
    const std::string prev = "*a" + std::to_string(level - 1);
    bomb += "a" + std::to_string(level) + ": &a" + std::to_string(level) + " [";
    for (int i = 0; i < 9; ++i) bomb += (i ? ", " : "") + prev;
    bomb += "]\n";
  }
  const auto value = yaml_value_from_str(bomb);
  ASSERT_FALSE(value.has_value());
  EXPECT_EQ(value.error().message, "the document expands to too many values");
}

}  // namespace
}  // namespace tavolen::core::yaml
