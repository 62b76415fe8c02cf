/*
 * Checks that a skill's sidecar text is read into the expected struct or refused with the expected
 * message, and that tool effects give the right class. Texts that should parse go through
 * read_sidecar, which reports a failure and hands back defaults so that the comparison after it
 * still runs; refusals call from_yaml directly and compare the error text. The larger tests are
 * tables whose rows pair an input with its outcome. Places in the messages count lines and columns
 * from one.
 */
#include "core/skills/tavolen_yaml.h"

#include <gtest/gtest.h>

namespace tavolen::core::skills {
namespace {

using nlohmann::json;

// Parses a text that is expected to be valid. A refusal fails the test without ending it, and the
// caller then compares against a default sidecar.
TavolenYaml read_sidecar(std::string_view text) {
  auto sidecar = TavolenYaml::from_yaml(text);
  // The streamed message is evaluated only when the check fails, so error() is not called on a
  // result that holds a value, which would be undefined.
  EXPECT_TRUE(sidecar.has_value()) << text << ": " << sidecar.error().to_string();
  return sidecar.value_or(TavolenYaml{});
}

// One text that mixes block and flow style, the `ttl` alias, a tool without an effect and an
// unknown top-level key, which is ignored and not refused.
TEST(TavolenYamlTest, ReadsARichSidecar) {
  const TavolenYaml sidecar = read_sidecar(
      "interface:\n"
      "  display_name: PDF tools\n"
      "  inputs: [{name: path, required: true}, {name: pages, default: 3}]\n"
      "  ratio: 0.5\n"
      "  nothing: ~\n"
      "  0x10: hex key\n"
      "dependencies:\n"
      "  tools:\n"
      "    - name: read_file\n"
      "      effect: read\n"
      "    - {name: write_file, effect: write}\n"
      "    - name: ask_user\n"
      "  mcp_servers: [files, search]\n"
      "cache:\n"
      "  ttl: 300\n"
      "  key_args: [path]\n"
      "policy:\n"
      "  allow_implicit_invocation: True\n"
      "unknown: {deep: [1, {x: y}]}\n");

  TavolenYaml expected;
  // Plain values take their JSON kinds, `~` becoming null, but a key keeps its written text:
  // `0x10` stays the string "0x10" and does not turn into 16.
  expected.interface = json{{"display_name", "PDF tools"},
                            {"inputs", json::array({json{{"name", "path"}, {"required", true}},
                                                    json{{"name", "pages"}, {"default", 3}}})},
                            {"ratio", 0.5},
                            {"nothing", nullptr},
                            {"0x10", "hex key"}};
  expected.dependencies.tools = {{"read_file", "read"}, {"write_file", "write"}, {"ask_user", ""}};
  expected.dependencies.mcp_servers = {"files", "search"};
  // Written as `ttl: 300`; the alias fills the same field as `ttl_secs`.
  expected.cache = CacheSpec{300, {"path"}};
  expected.policy.allow_implicit_invocation = true;
  EXPECT_EQ(sidecar, expected);
  // JSON equality treats 3 and 3.0 as equal, so the dumps are compared too; they would differ if
  // an integer had been read as a floating-point number.
  EXPECT_EQ(sidecar.interface.dump(), expected.interface.dump());
}

// A key with nothing after it counts as absent. A written null depends on the field: `cache: ~`
// passes here, while `dependencies: ~` and `policy: null` are refused in RejectsTheWholeSidecar.
TEST(TavolenYamlTest, EmptyTextsAndEmptyValuesGiveTheDefaults) {
  const TavolenYaml defaults{};
  EXPECT_TRUE(defaults.interface.is_null());
  EXPECT_TRUE(defaults.dependencies.tools.empty());
  EXPECT_TRUE(defaults.dependencies.mcp_servers.empty());
  EXPECT_FALSE(defaults.cache.has_value());
  EXPECT_FALSE(defaults.policy.allow_implicit_invocation);
  for (const char* text :
       {"", "\n\n", "# only a comment\n", "---\n", "{}",
        "interface:\ndependencies:\ncache:\npolicy:\n", "dependencies:\n  tools:\n  mcp_servers:\n",
        "cache: ~\npolicy: {}\n", "cache: null"}) {
    EXPECT_EQ(read_sidecar(text), defaults) << text;
  }
}

// Each row's function edits a default sidecar into the expected one, so a row names only the
// fields its text changes; an empty function means the text gives plain defaults.
TEST(TavolenYamlTest, ValueShapes) {
  const struct {
    const char* name;
    const char* text;
    void (*edit)(TavolenYaml&);
  } cases[] = {
      {"ttl_secs_hex", "cache: {ttl_secs: 0x10}",
       [](TavolenYaml& s) {
         // Hexadecimal: 0x10 is 1 * 16 + 0.
         s.cache = CacheSpec{16, {}};
       }},
      {"ttl_secs_octal_and_plus", "cache: {ttl_secs: +0o17}",
       [](TavolenYaml& s) {
         // Octal with a leading plus: 0o17 is 1 * 8 + 7.
         s.cache = CacheSpec{15, {}};
       }},
      {"ttl_secs_binary", "cache: {ttl_secs: 0b101}",
       [](TavolenYaml& s) {
         // Binary: 0b101 is 4 + 1.
         s.cache = CacheSpec{5, {}};
       }},
      {"ttl_secs_largest", "cache: {ttl_secs: 18446744073709551615}",
       [](TavolenYaml& s) {
         // This is 2^64 - 1, the top of the field's range; it does not fit a signed 64-bit
         // integer, so reading must not pass through one.
         s.cache = CacheSpec{18446744073709551615u, {}};
       }},
      {"ttl_null_is_absent", "cache: {ttl: ~, key_args: [a]}",
       [](TavolenYaml& s) {
         // The null leaves only ttl_secs unset; the mapping is there, so `cache` itself still has
         // a value.
         s.cache = CacheSpec{std::nullopt, {"a"}};
       }},
      {"empty_cache_mapping", "cache: {}", [](TavolenYaml& s) { s.cache = CacheSpec{}; }},
      {"implicit_false_capitals", "policy: {allow_implicit_invocation: FALSE}",
       [](TavolenYaml&) {}},
      {"implicit_tagged_bool", "policy: {allow_implicit_invocation: !!bool true}",
       [](TavolenYaml& s) { s.policy.allow_implicit_invocation = true; }},
      {"interface_scalar", "interface: hello", [](TavolenYaml& s) { s.interface = "hello"; }},
      {"interface_list", "interface: [1, -2, 2.5, true, 'x']",
       [](TavolenYaml& s) {
         s.interface = json::array({1, -2, 2.5, true, "x"});
       }},
      {"tool_effect_keeps_its_text", "dependencies: {tools: [{name: 5, effect: 7}]}",
       [](TavolenYaml& s) {
         // A text field takes the scalar as written, so unquoted numbers are accepted here, while
         // a numeric field refuses the quoted '300' below.
         s.dependencies.tools = {{"5", "7"}};
       }},
      {"server_names_keep_their_text", "dependencies: {mcp_servers: [1, true]}",
       [](TavolenYaml& s) {
         s.dependencies.mcp_servers = {"1", "true"};
       }},
  };
  for (const auto& c : cases) {
    TavolenYaml expected;
    c.edit(expected);
    EXPECT_EQ(read_sidecar(c.text), expected) << c.name;
  }
}

// The exact messages are compared, so they fix the wording and the place. `cache: {ttl_secs: -5}`
// is reported at column 19, where the value starts, not at its key. A duplicate is reported at the
// second key, under the field's main name even when the first was written as the alias. A missing
// field has no place at all.
TEST(TavolenYamlTest, RejectsTheWholeSidecar) {
  const struct {
    const char* name;
    const char* text;
    std::string error;
  } cases[] = {
      {"ttl_and_ttl_secs", "cache:\n  ttl: 1\n  ttl_secs: 2",
       "duplicate field `ttl_secs` at line 3 column 3"},
      {"negative_ttl", "cache: {ttl_secs: -5}",
       "invalid value: integer `-5`, expected u64 at line 1 column 19"},
      {"fractional_ttl", "cache: {ttl_secs: 1.5}",
       "invalid type: floating point `1.5`, expected u64 at line 1 column 19"},
      {"quoted_ttl", "cache: {ttl_secs: '300'}",
       "invalid type: string \"300\", expected u64 at line 1 column 19"},
      {"text_ttl", "cache: {ttl_secs: soon}",
       "invalid type: string \"soon\", expected u64 at line 1 column 19"},
      {"bare_tool_name", "dependencies:\n  tools: [read_file]",
       "invalid type: string \"read_file\", expected a mapping at line 2 column 11"},
      {"tool_without_name", "dependencies:\n  tools: [{effect: write}]", "missing field `name`"},
      {"tools_null_word", "dependencies:\n  tools: ~",
       "invalid type: null, expected a sequence at line 2 column 10"},
      {"tools_single_scalar", "dependencies:\n  tools: read_file",
       "invalid type: string \"read_file\", expected a sequence at line 2 column 10"},
      {"mcp_servers_null_word", "dependencies: {mcp_servers: null}",
       "invalid type: null, expected a sequence at line 1 column 29"},
      {"key_args_scalar", "cache: {key_args: path}",
       "invalid type: string \"path\", expected a sequence at line 1 column 19"},
      {"dependencies_null_word", "dependencies: ~",
       "invalid type: null, expected a mapping at line 1 column 15"},
      {"policy_null_word", "policy: null",
       "invalid type: null, expected a mapping at line 1 column 9"},
      {"policy_list", "policy: [a]",
       "invalid type: sequence, expected a mapping at line 1 column 9"},
      {"cache_scalar", "cache: 300",
       "invalid type: string \"300\", expected a mapping at line 1 column 8"},
      {"quoted_boolean", "policy: {allow_implicit_invocation: 'true'}",
       "invalid type: string \"true\", expected a boolean at line 1 column 37"},
      {"yes_is_no_boolean", "policy: {allow_implicit_invocation: yes}",
       "invalid type: string \"yes\", expected a boolean at line 1 column 37"},
      {"number_boolean", "policy: {allow_implicit_invocation: 1}",
       "invalid type: integer `1`, expected a boolean at line 1 column 37"},
      {"collection_key_in_interface", "interface: {[a]: 1}",
       "invalid type: sequence, expected a string at line 1 column 13"},
      {"policy_twice", "policy: {}\npolicy: {}", "duplicate field `policy` at line 2 column 1"},
      {"root_is_a_word", "skill",
       "invalid type: string \"skill\", expected a mapping at line 1 column 1"},
  };
  for (const auto& c : cases) {
    const auto sidecar = TavolenYaml::from_yaml(c.text);
    // Ends the test at the first text that is accepted, because error() may not be called on a
    // result that holds a value.
    ASSERT_FALSE(sidecar.has_value()) << c.name;
    EXPECT_EQ(sidecar.error().to_string(), c.error) << c.name;
  }
}

TEST(TavolenYamlTest, InterfaceAliasesAreBounded) {
  // Each level names the one before it ten times: 10^6 values once expanded.
  std::string text = "a: &a [x, x, x, x, x, x, x, x, x, x]\n";
  std::string previous = "a";
  for (const char* level : {"b", "c", "d", "e", "f"}) {
    // For level "b" this builds `b: &b [*a, *a, ...]` with ten aliases, and "c" then names b in
    // the same way.
    text += std::string(level) + ": &" + level + " [";
    for (int i = 0; i < 10; ++i) text += (i ? ", *" : "*") + previous;
    text += "]\n";
    previous = level;
  }
  // Puts the mapping under `interface`, which takes a value of any shape. Its lines must be
  // indented, or the levels would be read as top-level keys: the first line gets its two spaces
  // from the prefix, the others after each line break.
  const auto sidecar = TavolenYaml::from_yaml("interface:\n  " + [&] {
    std::string indented;
    for (char ch : text) {
      indented += ch;
      if (ch == '\n') indented += "  ";
    }
    return indented;
  }());
  ASSERT_FALSE(sidecar.has_value());
  EXPECT_EQ(sidecar.error().message, "the document expands to too many values");
}

// The rows cover precedence and exact match: "Write" with a capital is not the effect "write", and
// a write tool outranks an input tool in either order.
TEST(TavolenYamlTest, ClassifiesBySideEffects) {
  const struct {
    std::vector<ToolDep> tools;
    SkillClass expected;
  } cases[] = {
      {{}, SkillClass::ReadOnly},
      {{{"a", ""}}, SkillClass::ReadOnly},
      {{{"a", "Write"}}, SkillClass::ReadOnly},
      {{{"a", "read"}, {"b", "input"}}, SkillClass::UserMediated},
      {{{"a", "input"}, {"b", "write"}}, SkillClass::WriteEffecting},
      {{{"a", "write"}, {"b", "input"}}, SkillClass::WriteEffecting},
  };
  for (const auto& c : cases) {
    TavolenYaml sidecar;
    sidecar.dependencies.tools = c.tools;
    EXPECT_EQ(classify_skill(sidecar), c.expected) << c.tools.size();
  }
  EXPECT_EQ(to_string(SkillClass::ReadOnly), "read_only");
  EXPECT_EQ(to_string(SkillClass::UserMediated), "user_mediated");
  EXPECT_EQ(to_string(SkillClass::WriteEffecting), "write_effecting");
}

}  // namespace
}  // namespace tavolen::core::skills
