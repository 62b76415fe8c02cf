/*
 * Pins the exact text that ts_type and prop_api_dts produce. The first test walks a table of
 * schemas with their expected types; the other two check the whole declaration by its length and
 * its joints, first without props and then with one.
 */
#include "code-mode/prop_api_dts.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace tavolen::code_mode {
namespace {

using nlohmann::json;

TEST(TsType, RendersSchemasAsTypeScriptTypes) {
  // Besides plain types, the rows fix the fallbacks and the precedence: {"type":"array"} without
  // items gives unknown[], an empty "enum" or "oneOf" gives unknown, and a malformed "oneOf"
  // leaves the choice to "type" although a valid "anyOf" is there.
  const std::vector<std::pair<json, std::string>> cases{
      {json::parse(R"({"type":"object","properties":{"b":{"type":"string"},)"
                   R"("a":{"type":"integer"}},"required":["b"]})"),
       "{ a?: number; b: string }"},
      // Whole entries are sorted: "a1?" comes before "a?" because '1' < '?'.
      {json::parse(R"({"properties":{"a":{"type":"string"},"a1":{"type":"string"}}})"),
       "{ a1?: string; a?: string }"},
      {json::parse(R"({"type":"object","properties":{"my-key":{}}})"), "{ \"my-key\"?: unknown }"},
      {json::parse(R"({"type":"array","items":{"enum":["x","y"]}})"), "(\"x\" | \"y\")[]"},
      {json::parse(R"({"type":"array"})"), "unknown[]"},
      {json::parse(R"({"enum":["a",1,null]})"), "\"a\" | 1 | null"},
      {json::parse(R"({"enum":["say \"hi\""]})"), "\"say \"hi\"\""},
      {json::parse(R"({"enum":[[1,2],{"a":1},2.5,true]})"), "[1,2] | {\"a\":1} | 2.5 | true"},
      {json::parse(R"({"oneOf":5,"anyOf":[{"type":"string"}],"type":"boolean"})"), "boolean"},
      {json::parse(R"({"anyOf":[{"type":"string"},{"type":"string"}]})"), "string | string"},
      {json::parse("{}"), "unknown"},
      {json::parse(R"({"oneOf":[]})"), "unknown"},
      {json::parse(R"({"enum":[]})"), "unknown"},
      {json::parse(R"({"type":"object"})"), "Record<string, unknown>"},
      {json::parse(R"({"type":["string","null"]})"), "unknown"},
      {json::parse(R"({"type":"date"})"), "unknown"},
      {json::parse(R"("string")"), "unknown"},
      {json::parse(R"({"type":"object","properties":{"$x":{"type":"null"}}})"),
       "{ \"$x\"?: null }"},
  };
  for (const auto& [schema, type] : cases) EXPECT_EQ(ts_type(schema), type) << schema.dump();
}

TEST(PropApiDts, WithoutPropsIsTheFixedDeclaration) {
  const std::string text = prop_api_dts({});
  // The length covers both constant texts, so an edit to either needs a new number here and in the
  // next test.
  EXPECT_EQ(text.size(), 886u);
  EXPECT_TRUE(
      text.starts_with("// Auto-generated typed prop API for code-mode cells.\n"
                       "// Your cell runs as: (api: CodeModeApi) => void\n\n\n"
                       "export type SceneOp =\n"));
  EXPECT_TRUE(text.ends_with("  on(id: string, handler: () => void): void;\n}\n"));
}

TEST(PropApiDts, APropBecomesAnExportedAliasBetweenHeaderAndScene) {
  const std::string text = prop_api_dts(
      {{"Row", json::parse(R"({"type":"object","properties":{"id":{"type":"integer"}},)"
                           R"("required":["id"]})")}});
  // With a prop present, one blank line stands on each side of the alias block; without props the
  // two blank lines meet.
  EXPECT_NE(text.find("=> void\n\nexport type Row = { id: number };\n\nexport type SceneOp =\n"),
            std::string::npos)
      << text;
  // The alias line must be the only addition to the fixed text.
  EXPECT_EQ(text.size(), 886u + std::string("export type Row = { id: number };\n").size());
}

}  // namespace
}  // namespace tavolen::code_mode
