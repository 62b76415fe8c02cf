#include "base/yaml_text.h"

#include <gtest/gtest.h>
#include <yaml-cpp/yaml.h>

#include <string>

namespace tavolen::base {
namespace {

std::string emitted(const std::string& text) {
  YAML::Emitter out;
  out << YAML::BeginMap << YAML::Key << "title" << YAML::Value;
  emit_text(out, text);
  out << YAML::Key << "status" << YAML::Value << "in_progress" << YAML::EndMap;
  return out.c_str();
}

// Hostile values a user or a model may type, with the line the core writes
// for each: one line, nothing a line reader could take for a line's end.
// The interface's tests read these same lines back.
TEST(YamlTextTest, HostileValuesAreWrittenOnOneLineAndReadBackUnchanged) {
  const struct {
    std::string value;
    std::string line;
  } cases[] = {
      {"a\rb", R"(title: "a\rb")"},
      {"ends in CR\r", R"(title: "ends in CR\r")"},
      {"x\xe2\x80\xa8y", R"(title: "x\u2028y")"},
      {"x\xe2\x80\xa9y", R"(title: "x\u2029y")"},
      {"x\xc2\x85y", R"(title: "x\x85y")"},
      {"del\x7f", R"(title: "del\x7f")"},
      {"bell\x07", R"(title: "bell\x07")"},
      {"esc\x1b[0m", R"(title: "esc\x1b[0m")"},
      {std::string("nul\0!", 5), R"(title: "nul\x00!")"},
      {"caf\xc3\xa9\xe2\x80\xa8", R"(title: "caf\xe9\u2028")"},
      {"\xc2\xa0leading no-break space", "title: \xc2\xa0leading no-break space"},
      {"\xef\xbb\xbfleading BOM", R"(title: "\ufeffleading BOM")"},
      {"line one\nline two", R"(title: "line one\nline two")"},
      {"plain words", "title: plain words"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.line);
    const std::string text = emitted(c.value);
    EXPECT_EQ(text, c.line + "\nstatus: in_progress");
    EXPECT_FALSE(has_line_hazard(c.line));
    const YAML::Node read = YAML::Load(text);
    EXPECT_EQ(read["title"].as<std::string>(), c.value);
    EXPECT_EQ(read["status"].as<std::string>(), "in_progress");
  }
}

// The lines the interface writes for hostile values (its own tests check
// that it writes exactly these), read by the core's YAML reader.
TEST(YamlTextTest, TheInterfacesQuotedLinesReadBackUnchanged) {
  const struct {
    std::string line;
    std::string value;
  } cases[] = {
      {R"(title: "a\rb")", "a\rb"},
      {R"(title: "ends in CR\r")", "ends in CR\r"},
      {R"(title: "x\u2028y")", "x\xe2\x80\xa8y"},
      {R"(title: "x\u2029y")", "x\xe2\x80\xa9y"},
      {R"(title: "x\x85y")", "x\xc2\x85y"},
      {R"(title: "del\x7f")", "del\x7f"},
      {R"(title: "tab\tand\x01")", "tab\tand\x01"},
      {R"(title: "nul\x00!")", std::string("nul\0!", 5)},
      {"title: \"\xc2\xa0leading no-break space\"", "\xc2\xa0leading no-break space"},
      {"title: \"\xef\xbb\xbfleading BOM\"", "\xef\xbb\xbfleading BOM"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.line);
    const YAML::Node read = YAML::Load(c.line + "\nstatus: in_progress\n");
    EXPECT_EQ(read["title"].as<std::string>(), c.value);
    EXPECT_EQ(read["status"].as<std::string>(), "in_progress");
  }
}

}  // namespace
}  // namespace tavolen::base
