/*
 * Checks the text made from console events, first with well-formed arguments of each kind and then
 * with events that lack the expected shape. The events are written as JSON literals, so no browser
 * is needed.
 */
#include "app/chromium/console_message.h"

#include <gtest/gtest.h>

namespace tavolen::app::chromium {
namespace {

using nlohmann::json;

TEST(ConsoleMessageText, EachArgumentAsThePagePrintsIt) {
  const struct {
    const char* name;
    // Built with json::array, because nlohmann reads a braced list of pairs that each start with a
    // string as an object.
    json args;
    const char* text;
  } cases[] = {
      {"a string as it is", json::array({{{"type", "string"}, {"value", "a \"b\"\nc"}}}),
       "a \"b\"\nc"},
      {"arguments joined by spaces",
       json::array({{{"type", "string"}, {"value", "n ="}},
                    {{"type", "number"}, {"value", 1.5}, {"description", "1.5"}},
                    {{"type", "boolean"}, {"value", true}}}),
       "n = 1.5 true"},
      {"null and undefined",
       json::array({{{"type", "object"}, {"subtype", "null"}, {"value", nullptr}},
                    {{"type", "undefined"}}}),
       "null undefined"},
      {"values JSON cannot carry",
       json::array({{{"type", "number"}, {"unserializableValue", "NaN"}, {"description", "NaN"}},
                    {{"type", "bigint"}, {"unserializableValue", "12n"}, {"description", "12n"}}}),
       "NaN 12n"},
      {"objects by their description",
       json::array({{{"type", "object"}, {"subtype", "array"}, {"description", "Array(2)"}},
                    {{"type", "object"}, {"subtype", "error"}, {"description", "Error: boom"}}}),
       "Array(2) Error: boom"},
      {"no arguments", json::array(), ""},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(console_message_text({{"type", "log"}, {"args", c.args}}), c.text) << c.name;
  }
}

// Malformed input must neither throw nor discard the arguments that can be read.
TEST(ConsoleMessageText, MalformedEventsGiveWhatCanBeRead) {
  // A default json is null, not an object, so the member lookup is never reached.
  EXPECT_EQ(console_message_text(json()), "");
  EXPECT_EQ(console_message_text({{"args", "not a list"}}), "");
  // The bare 7 is no RemoteObject and contributes an empty text, but the separator after it
  // remains, hence the leading space.
  EXPECT_EQ(
      console_message_text({{"args", json::array({7, {{"type", "string"}, {"value", "x"}}})}}),
      " x");
}

}  // namespace
}  // namespace tavolen::app::chromium
