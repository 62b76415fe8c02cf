#include "acp/endpoint_id.h"

#include <gtest/gtest.h>

namespace tavolen::acp {
namespace {

TEST(EndpointId, AcceptsTextsWithoutEdgeWhiteSpaceOrLineFeeds) {
  struct Case {
    std::string text;
    bool valid;
  };
  const Case cases[] = {
      {"agent:root", true},
      {"agent:a b", true},   // inner space
      {"agent:a\rb", true},  // inner carriage return
      {"", false},
      {" agent:root", false},
      {"agent:root\t", false},
      {"agent:\nroot", false},
      {"agent:root\u00a0", false},  // no-break space at the end
      {"\u3000agent:root", false},  // ideographic space at the start
  };
  for (const auto& c : cases) {
    const auto made = EndpointId::make(c.text);
    EXPECT_EQ(made.has_value(), c.valid) << c.text;
    if (made) {
      EXPECT_EQ(made->str(), c.text);
    }
  }
  EXPECT_EQ(EndpointId::make(" a").error().own_text(), "invalid endpoint id: \" a\"");
}

}  // namespace
}  // namespace tavolen::acp
