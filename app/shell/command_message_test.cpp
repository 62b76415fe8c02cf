/*
 * Covers both ends of the page's channel: messages read from it, and scripts written to it. The
 * last test checks the table of framework commands, so that what the page may call stays in step
 * with what the bridge script invokes.
 */
#include "app/shell/command_message.h"

#include <gtest/gtest.h>

#include "app/shell/bridge_script.h"
#include "app/shell/framework_commands.h"

namespace tavolen::app {
namespace {

using nlohmann::json;

// As long as a real token: 32 hexadecimal digits.
constexpr std::string_view kToken = "0123456789abcdef0123456789abcdef";

std::string message(const json& value) { return value.dump(); }

TEST(CommandMessageTest, AMessageOfTheBridgeIsRead) {
  const auto read = read_command_message(
      message({{"token", kToken}, {"id", 3}, {"cmd", "vault_config_get"}, {"args", {{"a", 1}}}}),
      kToken);
  if (!read) FAIL() << "read has no value";
  EXPECT_EQ(read->id, 3u);
  EXPECT_EQ(read->command, "vault_config_get");
  EXPECT_EQ(read->args, (json{{"a", 1}}));
  // A message without "args" reads as one with an empty object.
  const auto bare =
      read_command_message(message({{"token", kToken}, {"id", 4}, {"cmd", "x"}}), kToken);
  if (!bare) FAIL() << "bare has no value";
  EXPECT_EQ(bare->args, json::object());
}

TEST(CommandMessageTest, MessagesNotFromTheBridgeAreRefused) {
  // Valid as it stands; every altered message below differs from it in one field, so a refusal can
  // be put down to that field.
  const json good{{"token", kToken}, {"id", 1}, {"cmd", "vault_config_get"}};
  // Works on a copy, which leaves `good` unchanged for the next case.
  auto with = [&](const char* key, json value) {
    json changed = good;
    changed[key] = std::move(value);
    return changed.dump();
  };
  auto without = [&](const char* key) {
    json changed = good;
    changed.erase(key);
    return changed.dump();
  };
  // The second token differs from the right one in its last digit alone, and the third is the
  // right one with a digit added, so neither a partial match nor a matching prefix is enough.
  const std::string cases[] = {
      with("token", "forged"),
      with("token", std::string(kToken.substr(0, 31)) + "0"),
      with("token", std::string(kToken) + "0"),
      with("token", 5),
      without("token"),
      with("id", 0),
      with("id", -1),
      with("id", "1"),
      without("id"),
      with("cmd", 1),
      without("cmd"),
      "not json",
      "[1, 2]",
  };
  for (const auto& text : cases) {
    SCOPED_TRACE(text);
    EXPECT_FALSE(read_command_message(text, kToken).has_value());
  }
  // No token configured: nothing is accepted.
  EXPECT_FALSE(read_command_message(good.dump(), "").has_value());
}

TEST(CommandMessageTest, TokensAreFreshAndHexadecimal) {
  const std::string a = new_bridge_token();
  const std::string b = new_bridge_token();
  EXPECT_EQ(a.size(), 32u);
  EXPECT_EQ(a.find_first_not_of("0123456789abcdef"), std::string::npos);
  // Two tokens of 128 random bits are equal so rarely that a clash here means they are not random.
  EXPECT_NE(a, b);
}

TEST(BridgeScriptTest, ScriptsCarryTheirValuesAsScriptLiterals) {
  const std::string bridge = bridge_script(kToken);
  // The quotes come from the literal, not from the script's template.
  EXPECT_NE(bridge.find("const token = \"" + std::string(kToken) + "\";"), std::string::npos);
  EXPECT_EQ(bridge.find("__TOKEN__"), std::string::npos);
  // U+2028 is escaped because it is not ASCII, while the slash in "</script>" is left as it is.
  EXPECT_EQ(reply_script(7, false, json("no \u2028 way </script>")),
            "window.__TAVOLEN_IPC__&&window.__TAVOLEN_IPC__.reply(7,false,\"no \\u2028 way "
            "</script>\");");
  EXPECT_EQ(event_script("tavolen://notification", json{{"method", "x\"y"}}),
            "window.__TAVOLEN_IPC__&&window.__TAVOLEN_IPC__.event(\"tavolen://notification\","
            "{\"method\":\"x\\\"y\"});");
  // The JSON library sorts an object's keys, so "data" comes before "id" in both, although the
  // object is built the other way round.
  EXPECT_EQ(event_script_text("tavolen://terminal", R"({"data":[104,105],"id":1})"),
            event_script("tavolen://terminal", json{{"id", 1}, {"data", {104, 105}}}));
}

// The expected list is also in the table's order, so moving a command there fails this test as
// surely as granting a new one.
TEST(FrameworkCommandsTest, ThePageIsGrantedOnlyWhatItNeeds) {
  std::vector<std::string_view> granted;
  for (const auto& command : framework_commands()) {
    EXPECT_TRUE(command.name.starts_with(kFrameworkCommandPrefix));
    if (command.granted_to_page && !command.automation_only) granted.push_back(command.name);
  }
  EXPECT_EQ(granted, (std::vector<std::string_view>{
                         "fw.event.emit", "fw.window.start_dragging", "fw.window.toggle_maximize",
                         "fw.window.is_maximized", "fw.clipboard.write_text"}));
  // These commands exist but are withheld from the page; the pointer is checked before it is used.
  ASSERT_NE(find_framework_command("fw.window_state.save"), nullptr);
  EXPECT_FALSE(find_framework_command("fw.window_state.save")->granted_to_page);
  EXPECT_FALSE(find_framework_command("fw.dialog.message")->granted_to_page);
  // There is no command for listening, since the bridge script keeps its listeners within the
  // page.
  EXPECT_EQ(find_framework_command("fw.event.listen"), nullptr);
  // The loop above leaves out automation commands whatever their grant, so their mark is checked
  // here.
  EXPECT_TRUE(find_framework_command("fw.automation.core_notice")->automation_only);
  EXPECT_TRUE(find_framework_command("fw.automation.command_log")->automation_only);
}

}  // namespace
}  // namespace tavolen::app
