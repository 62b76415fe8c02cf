/*
 * Exercises the handler base class through a minimal subclass, then the conversion of a tool spec
 * into a model definition and the parsing of image blocks. The handler test reuses one tool
 * object, so its expected call count depends on which calls came before it.
 */
#include "core/tools/tool_handler.h"

#include <gtest/gtest.h>

#include "core/tools/image_block.h"
#include "core/tools/tool_spec.h"

namespace tavolen::core::tools {
namespace {

using nlohmann::json;

// A tool that defines only what every tool must.
class PlainTool : public ToolHandler {
 public:
  ToolEffect effect() const override { return ToolEffect::Read; }
  ToolResult call(const json& args) const override {
    ++calls;
    // Only the key's presence matters, so even {"fail": false} gives the error.
    if (args.contains("fail")) return std::unexpected(std::string("bad input"));
    return json{{"got", args}};
  }
  // Mutable because `call` is const; failing runs count too.
  mutable int calls = 0;
};

TEST(ToolHandler, DefaultsRunTheCallAndIgnoreTheGate) {
  const PlainTool tool;
  EXPECT_EQ(tool.cacheable(), std::nullopt);
  const EgressGate gate{{"x.example"}, safety::EgressPosture::Gated};
  EXPECT_EQ(tool.call_egress(json{{"a", 1}}, gate), ToolResult(json{{"got", {{"a", 1}}}}));

  auto pending = tool.begin_egress(json{{"b", 2}}, gate, runtime::Executor());
  // One run from call_egress above plus one from begin_egress makes 2.
  EXPECT_EQ(tool.calls, 2) << "the call ran before the receiver came back";
  EXPECT_EQ(pending.try_recv(), std::optional<ToolResult>(json{{"got", {{"b", 2}}}}));

  auto failing = tool.begin_egress(json{{"fail", true}}, gate, runtime::Executor());
  // A tool's error travels as a sent value: the optional is filled and holds the unexpected
  // result.
  EXPECT_EQ(failing.try_recv(), std::optional<ToolResult>(std::unexpected("bad input")));
}

TEST(ToolSpec, BecomesTheProviderDefinition) {
  const ToolSpec spec{"fs_read",
                      "Read a file.",
                      "When you need a file's text.",
                      json{{"type", "object"}, {"required", {"path"}}},
                      {}};
  const model_client::ToolDef def = spec.tool_def();
  EXPECT_EQ(def.name, "fs_read");
  // The two texts are joined by a blank line and the "When to use: " label.
  EXPECT_EQ(def.description, "Read a file.\n\nWhen to use: When you need a file's text.");
  EXPECT_EQ(def.input_schema, spec.input_schema);
}

TEST(ParseImageBlock, TakesOnlyObjectsWithTextMediaTypeAndData) {
  EXPECT_EQ(parse_image_block(json{{"media_type", "image/png"}, {"data", "iVBO"}, {"x", 1}}),
            model_client::ImageSource::base64("image/png", "iVBO"));
  // Empty data is still a string, so it parses.
  EXPECT_EQ(parse_image_block(json{{"media_type", "image/png"}, {"data", ""}}),
            model_client::ImageSource::base64("image/png", ""));
  // Each value breaks a condition: a missing key, a field that isn't a string, or no object at
  // all.
  for (const json& not_image : {json{{"media_type", "image/png"}}, json{{"data", "iVBO"}},
                                json{{"media_type", 1}, {"data", "iVBO"}},
                                json{{"media_type", "image/png"}, {"data", nullptr}},
                                json::array({"image/png", "iVBO"}), json("image/png")}) {
    EXPECT_EQ(parse_image_block(not_image), std::nullopt) << not_image.dump();
  }
}

}  // namespace
}  // namespace tavolen::core::tools
