/*
 * Checks the writer's exact output text, then sends floats through format_double and read_json to
 * see that both number and type survive. The first test is a table of values and expected bytes;
 * the second depends on the reader as well.
 */
#include "jsonrpc/json_writer.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "jsonrpc/json_reader.h"

namespace tavolen::jsonrpc {
namespace {

using Json = nlohmann::json;

TEST(JsonWriterTest, WritesCompactValues) {
  struct Case {
    Json value;
    std::string text;
  };
  const Case cases[] = {
      {nullptr, "null"},
      {true, "true"},
      {Json::array({1, -2, "x"}), "[1,-2,\"x\"]"},
      {Json({{"threadId", "t"}, {"turnId", "u"}, {"routing", 1}}),
       "{\"routing\":1,\"threadId\":\"t\",\"turnId\":\"u\"}"},
      {Json({{"b", 1}, {"B", 2}, {"\xC3\xA9", 3}, {"a", 4}}),
       "{\"B\":2,\"a\":4,\"b\":1,\"\xC3\xA9\":3}"},
      {Json(std::numeric_limits<std::uint64_t>::max()), "18446744073709551615"},
      {Json(std::numeric_limits<std::int64_t>::min()), "-9223372036854775808"},
      {Json(1.0), "1.0"},
      {Json(-0.0), "-0.0"},
      {Json(2.5), "2.5"},
      {Json(0.1), "0.1"},
      {Json(1e300), "1e+300"},
      {Json(std::nan("")), "null"},
      {Json(std::numeric_limits<double>::infinity()), "null"},
      {Json("q\"b\\n\n\x01\x1f\x7f/\xE2\x82\xAC"),
       "\"q\\\"b\\\\n\\n\\u0001\\u001f\x7f/\xE2\x82\xAC\""},
      {Json("bad\xFFutf8"), "\"bad\xEF\xBF\xBDutf8\""},
  };
  for (const Case& c : cases) EXPECT_EQ(write_json(c.value), c.text) << c.value.dump();
}

TEST(JsonWriterTest, FloatsReadBackAsTheSameNumber) {
  for (double value : {0.1 + 0.2, 1.0 / 3.0, 5e-324, 1.7976931348623157e308, 123456789.0, 1e21}) {
    const std::string text = format_double(value);
    auto parsed = read_json(text);
    ASSERT_TRUE(parsed.has_value()) << text;
    // Equality alone would not notice a change of type: 123456789.0 has neither point nor exponent
    // in its shortest form, and without the added ".0" it would come back as an integer.
    EXPECT_TRUE(parsed->value.is_number_float()) << text;
    EXPECT_EQ(parsed->value.get<double>(), value) << text;
  }
  // Seventeen digits are needed here, as 0.3 is a different double.
  EXPECT_EQ(format_double(0.30000000000000004), "0.30000000000000004");
}

}  // namespace
}  // namespace tavolen::jsonrpc
