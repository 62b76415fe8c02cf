/*
 * Pins the exact JSON text of the answer object for a success without an error and a failure
 * without data.
 */
#include "app/shell/command_result.h"

#include <gtest/gtest.h>

namespace tavolen::app {
namespace {

using nlohmann::json;

TEST(CommandResultTest, TheAnswerObjectCarriesNullForWhatIsNotGiven) {
  // nlohmann::json keeps object keys sorted, hence "data" first although "id" is set first.
  EXPECT_EQ(command_result_object(7, true, json{{"url", "x"}}, std::nullopt).dump(),
            R"({"data":{"url":"x"},"error":null,"id":7,"ok":true})");
  EXPECT_EQ(command_result_object(8, false, nullptr, "no tab").dump(),
            R"({"data":null,"error":"no tab","id":8,"ok":false})");
}

}  // namespace
}  // namespace tavolen::app
