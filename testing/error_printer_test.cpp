/*
 * Checks the error's stream operator both directly and through GoogleTest's own printer.
 */
#include "testing/error_printer.h"

#include <gtest/gtest.h>

#include <sstream>

namespace tavolen::testing {
namespace {

TEST(ErrorPrinterTest, ShowsTheDisplayText) {
  // The cases cover a kind that puts a prefix before its text and two whose text is shown as
  // given.
  const std::vector<std::pair<base::Error, std::string>> cases = {
      {base::Error::not_found("thread t1"), "not found: thread t1"},
      {base::Error::internal("the run was stopped"), "the run was stopped"},
      {base::Error::with_text(base::Error::Kind::Http, "Couldn't connect to server"),
       "Couldn't connect to server"},
  };
  for (const auto& [error, text] : cases) {
    std::ostringstream out;
    out << error;
    EXPECT_EQ(out.str(), text);
    EXPECT_EQ(::testing::PrintToString(error), text);
  }
}

}  // namespace
}  // namespace tavolen::testing
