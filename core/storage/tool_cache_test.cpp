/*
 * Pins down the cache keys and the lifetime rules of the tool cache. The key tests call
 * `cache_key` alone; the store tests write rows to a database and probe them with made-up times,
 * so none of them has to wait for a row to expire.
 */
#include "core/storage/tool_cache.h"

#include <gtest/gtest.h>

#include <limits>

#include "core/storage/cache_key.h"
#include "core/storage/db.h"
#include "core/testing/db_fixture.h"

namespace tavolen::core::storage {
namespace {

using testing_support::exec;
using testing_support::rows;

using Pairs = std::vector<std::pair<std::string, std::string>>;

// Fixed results catch a change of the key function that the next test would let through, since
// keys can change and still differ from each other.
TEST(CacheKey, GivesTheKnownKeysOfTheDispatcher) {
  EXPECT_EQ(cache_key("fs_read", {{"args", "{}"}}), "f64553a07febda16");
  EXPECT_EQ(cache_key("abc", {}), "ef09e0f4895a251d");
}

TEST(CacheKey, EveryDifferenceInTheFedTextsGivesAnotherKey) {
  const std::vector<std::pair<std::string, Pairs>> calls = {
      {"fs_read", {{"args", "{\"path\":\"a\"}"}}},
      {"fs_read", {{"args", "{\"path\":\"b\"}"}}},  // one character apart
      {"fs_list", {{"args", "{\"path\":\"a\"}"}}},  // same arguments, another tool
      {"t", {{"ab", "c"}}},
      {"t", {{"a", "bc"}}},  // characters moved between name and value
      {"ta", {{"b", "c"}}},  // ... or between tool and name
      {"t", {{"a", "b"}, {"c", ""}}},
      {"t", {{"a", "b"}}},
      {"t", {}},
      {"", {}},
  };
  // Each key is looked up among the earlier ones before it is added, so a clash between any two
  // calls is found.
  std::vector<std::string> keys;
  for (const auto& [tool, pairs] : calls) {
    const std::string key = cache_key(tool, pairs);
    EXPECT_EQ(key.size(), 16u);
    EXPECT_EQ(key.find_first_not_of("0123456789abcdef"), std::string::npos) << key;
    EXPECT_EQ(std::count(keys.begin(), keys.end(), key), 0) << tool << " repeats a key";
    keys.push_back(key);
  }
  // Index 3 is the fourth call in the list above, so the two must be kept in step when calls are
  // added or moved.
  EXPECT_EQ(cache_key("t", {{"ab", "c"}}), keys[3]) << "the key is a pure function";
}

class ToolCacheStore : public testing_support::FreshDbTest {
 protected:
  storage::ToolCache cache() const { return storage::ToolCache(*db_); }

  // A storage error fails the test here and is then returned as a miss, so a test that expects a
  // miss cannot pass on an error unnoticed.
  std::optional<std::string> check(std::string_view key, std::int64_t now) {
    auto result = cache().check(key, now);
    EXPECT_TRUE(result.has_value()) << result.error().to_string();
    return result.value_or(std::nullopt);
  }
};

// A lifetime of 60 seconds ends at `written` + 60,000 ms, and that instant is already a miss.
// There is no lower bound: a time before the write is a hit too.
TEST_F(ToolCacheStore, ARowIsAHitForExactlyItsLifetime) {
  constexpr std::int64_t written = 1'700'000'000'000;
  ASSERT_TRUE(cache().write("k", "fs_read", "{\"ok\":true}", written, 60).has_value());

  struct Probe {
    std::int64_t now;
    bool hit;
  };
  for (const Probe& probe :
       {Probe{written, true}, Probe{written + 59'999, true}, Probe{written + 60'000, false},
        Probe{written + 3'600'000, false}, Probe{written - 1, true}}) {
    EXPECT_EQ(check("k", probe.now).has_value(), probe.hit) << "at " << probe.now - written;
  }
  EXPECT_EQ(check("k", written + 1), "{\"ok\":true}");
  EXPECT_EQ(check("other", written), std::nullopt);
}

// The end equals the creation time, 1000: 1000 < 1000 fails, while 999 < 1000 holds.
TEST_F(ToolCacheStore, AZeroLifetimeIsNeverAHitUnlessTheClockGoesBack) {
  ASSERT_TRUE(cache().write("k", "t", "p", 1000, 0).has_value());
  EXPECT_EQ(check("k", 1000), std::nullopt);
  EXPECT_EQ(check("k", 999), "p");
}

TEST_F(ToolCacheStore, AnExpiredRowStaysUntilItsKeyIsWrittenAgain) {
  // This row ends at 0 + 1 * 1000 = 1000, well before the probe at 5000. The table is then read
  // directly, because `check` alone cannot tell an expired row from a deleted one.
  ASSERT_TRUE(cache().write("k", "old_tool", "old", 0, 1).has_value());
  EXPECT_EQ(check("k", 5000), std::nullopt);
  EXPECT_EQ(rows(*db_, "SELECT tool, payload FROM tool_cache"),
            std::vector<std::string>{"old_tool|old"});

  ASSERT_TRUE(cache().write("k", "new_tool", "new", 5000, 10).has_value());
  EXPECT_EQ(rows(*db_, "SELECT tool, payload, created_at, ttl_secs FROM tool_cache"),
            std::vector<std::string>{"new_tool|new|5000|10"});
  // The new end is 5000 + 10 * 1000 = 15,000, so this is the last millisecond that hits.
  EXPECT_EQ(check("k", 14'999), "new");
}

TEST_F(ToolCacheStore, ExtremeTimesNeitherOverflowNorBecomeHits) {
  constexpr auto max = std::numeric_limits<std::int64_t>::max();
  constexpr auto min = std::numeric_limits<std::int64_t>::min();
  // The three rows reach different limits: `max` and `min` seconds overflow in the multiplication
  // and end at the largest and smallest time, while 60 seconds after `max - 5` overflows only in
  // the sum.
  ASSERT_TRUE(cache().write("forever", "t", "p", 1000, max).has_value());
  ASSERT_TRUE(cache().write("never", "t", "p", 1000, min).has_value());
  ASSERT_TRUE(cache().write("late", "t", "p", max - 5, 60).has_value());
  EXPECT_EQ(check("forever", max - 1), "p");
  EXPECT_EQ(check("never", min), std::nullopt);
  EXPECT_EQ(check("late", max - 1), "p");
}

TEST_F(ToolCacheStore, AStoredValueOfTheWrongTypeIsAStorageError) {
  // The raw insert puts text where `write` could only put an integer. Reading the creation time
  // then fails before any expiry is computed, and the error must come out instead of a miss.
  exec(*db_, "INSERT INTO tool_cache VALUES ('k', 't', 'p', 'noon', 60)");
  const auto result = cache().check("k", 0);
  ASSERT_FALSE(result.has_value());
  EXPECT_EQ(result.error().kind(), Error::Kind::Sqlite);
}

}  // namespace
}  // namespace tavolen::core::storage
