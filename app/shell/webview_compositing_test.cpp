/*
 * Runs the compositing switch over a table of values through a lookup made for each case.
 */
#include "app/shell/webview_compositing.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

namespace tavolen::app {
namespace {

TEST(WebviewCompositingTest, OnlyASetNonZeroVariableTurnsTheCompositorOn) {
  struct Case {
    std::optional<std::string> value;
    bool wanted;
  };
  const Case cases[] = {
      {std::nullopt, false}, {"", false}, {"0", false}, {"1", true}, {"true", true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.value.value_or("(unset)"));
    const base::EnvLookup env = [&](std::string_view name) -> std::optional<std::string> {
      if (name == kWebkitCompositingVariable) return c.value;
      // Other names read as "1", so a query for the wrong variable would fail the cases that
      // expect false.
      return "1";
    };
    EXPECT_EQ(webkit_compositing_wanted(env), c.wanted);
  }
}

}  // namespace
}  // namespace tavolen::app
