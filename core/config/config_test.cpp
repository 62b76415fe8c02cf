/*
 * Checks the JSON settings store against a database made by the fixture, from two sides: through
 * Config and as raw text through AppState or SQL. Raw writes plant what Config would not write,
 * such as broken JSON or a blob, and change rows behind its back after a value has been read. Text
 * that is not JSON must read as absent, whereas a blob must give a storage error, and a flag stays
 * on in both cases.
 */
#include "core/config/config.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <vector>

#include "core/storage/app_state.h"
#include "core/testing/db_fixture.h"

namespace tavolen::core::config {
namespace {

using nlohmann::json;
using storage::testing_support::exec;

class ConfigStore : public storage::testing_support::FreshDbTest {
 protected:
  void SetUp() override {
    // Leaves SetUp if the base set-up failed, before db_ is dereferenced below.
    ASSERT_NO_FATAL_FAILURE(FreshDbTest::SetUp());
    config_ = std::make_unique<Config>(*db_);
  }

  // For reads that should succeed: an error is recorded as a test failure and then given as
  // nullopt. Tests that expect an error call config_->get themselves.
  std::optional<json> get(std::string_view key) {
    auto value = config_->get(key);
    EXPECT_TRUE(value.has_value()) << value.error().to_string();
    return value.value_or(std::nullopt);
  }

  std::unique_ptr<Config> config_;
};

TEST_F(ConfigStore, ValuesAreStoredAsCompactJsonTextAndReadBack) {
  // The object case shows the stored form: keys are sorted and spaces dropped, so b before a in
  // the source becomes a before b in the row.
  const std::vector<std::pair<json, std::string>> cases = {
      {json("abc"), "\"abc\""},
      {json(42), "42"},
      {json(true), "true"},
      {json::parse(R"({"b": [1, 2], "a": null})"), R"({"a":null,"b":[1,2]})"},
      {json::array(), "[]"},
  };
  for (const auto& [value, stored] : cases) {
    ASSERT_TRUE(config_->set("k", value).has_value());
    EXPECT_EQ(storage::AppState(*db_).get("k").value(), stored);
    EXPECT_EQ(get("k"), value) << stored;
  }
  EXPECT_EQ(get("missing"), std::nullopt);
}

TEST_F(ConfigStore, TextThatIsNotOneJsonDocumentReadsAsAbsentAndStaysStored) {
  // "1 2" and "true false" each begin with a complete document, so they are refused only if the
  // reader also looks at what follows it.
  for (const char* raw : {"abc", "", "{\"a\":", "1 2", "true false"}) {
    ASSERT_TRUE(storage::AppState(*db_).set("k", raw).has_value());
    EXPECT_EQ(get("k"), std::nullopt) << raw;
    EXPECT_EQ(storage::AppState(*db_).get("k").value(), raw);
  }
  ASSERT_TRUE(storage::AppState(*db_).set("k", "  [1]\n").has_value());
  EXPECT_EQ(get("k"), json::array({1})) << "surrounding white space is allowed";
}

TEST_F(ConfigStore, AStoredValueThatIsNotTextIsAStorageError) {
  // SQLite keeps a blob literal as a blob even in a text column, so the read meets a value that is
  // not text.
  exec(*db_, "INSERT INTO app_state (key, value) VALUES ('k', x'01')");
  const auto value = config_->get("k");
  ASSERT_FALSE(value.has_value());
  EXPECT_EQ(value.error().kind(), Error::Kind::Sqlite);
}

TEST_F(ConfigStore, AFlagIsOnUnlessAJsonFalseIsStored) {
  // Only text that parses to the boolean false turns the flag off: " false " does, with its white
  // space, but the string "false" and the number 0 do not.
  const std::vector<std::pair<std::optional<std::string>, bool>> cases = {
      {std::nullopt, true}, {"true", true},     {"\"false\"", true}, {"0", true},
      {"false", false},     {"not json", true}, {"null", true},      {" false ", false},
  };
  for (const auto& [stored, on] : cases) {
    if (stored) {
      ASSERT_TRUE(storage::AppState(*db_).set("flags.x", *stored).has_value());
    } else {
      // Removes the row that the case before may have left, so "no row" is truly tested wherever
      // it stands in the table.
      ASSERT_TRUE(storage::AppState(*db_).remove("flags.x").has_value());
    }
    EXPECT_EQ(config_->flag("x"), on) << stored.value_or("(no row)");
  }
}

TEST_F(ConfigStore, AFlagAndASettingOfTheSameNameAreDifferentKeys) {
  ASSERT_TRUE(config_->set("x", json(false)).has_value());
  EXPECT_TRUE(config_->flag("x"));
  ASSERT_TRUE(config_->set("flags.x", json(false)).has_value());
  EXPECT_FALSE(config_->flag("x"));
  EXPECT_EQ(get("x"), json(false));
}

TEST_F(ConfigStore, AFlagWhoseReadFailsIsOn) {
  exec(*db_, "INSERT INTO app_state (key, value) VALUES ('flags.y', x'00')");
  EXPECT_TRUE(config_->flag("y"));
}

// Every way the stored text can change, each tried after the old value has
// been read (and so could have been kept): the next read gives the new one.
TEST_F(ConfigStore, AChangeMadeByAnyoneIsReadAtOnce) {
  // A second connection to the same file, and the Config on it keeps copies of its own, so neither
  // store is told directly of the other's writes.
  auto other = storage::Db::open(scratch_.path() / "tavolen.db");
  ASSERT_TRUE(other.has_value()) << other.error().to_string();
  const Config beside(*other);
  struct Change {
    const char* how;
    std::function<void()> make;
    std::optional<json> read;
  };
  // The order matters: the UPDATE needs the row left by the cases before it, and the last case
  // adds back the row that the one before it removed.
  const std::vector<Change> cases = {
      {"through this store", [&] { ASSERT_TRUE(config_->set("k", json(1))); }, json(1)},
      {"through a copy", [&] { ASSERT_TRUE(Config(*config_).set("k", json(2))); }, json(2)},
      {"as raw text", [&] { ASSERT_TRUE(storage::AppState(*db_).set("k", "[3]")); }, json({3})},
      {"by raw SQL", [&] { exec(*db_, "UPDATE app_state SET value = '4' WHERE key = 'k'"); },
       json(4)},
      {"through another connection", [&] { ASSERT_TRUE(beside.set("k", json("five"))); },
       json("five")},
      {"as a row removed", [&] { ASSERT_TRUE(storage::AppState(*other).remove("k")); },
       std::nullopt},
      {"as a row added elsewhere", [&] { ASSERT_TRUE(storage::AppState(*other).set("k", "6")); },
       json(6)},
  };
  for (const auto& change : cases) {
    (void)get("k");
    (void)get("k");
    // An ASSERT inside make returns only from that lambda, so the two reads below still run after
    // a failed write.
    change.make();
    EXPECT_EQ(get("k"), change.read) << change.how;
    EXPECT_EQ(beside.get("k").value(), change.read) << change.how;
  }
}

TEST_F(ConfigStore, AValueWrittenInsideAnOpenTransactionIsReadOnItsConnection) {
  ASSERT_TRUE(config_->set("k", json("before")));
  EXPECT_EQ(get("k"), json("before"));
  exec(*db_, "BEGIN");
  exec(*db_, "UPDATE app_state SET value = '\"during\"' WHERE key = 'k'");
  // The uncommitted text must be seen on its own connection, yet must not be kept: after the
  // rollback the next read has to give "before" again.
  EXPECT_EQ(get("k"), json("during"));
  exec(*db_, "ROLLBACK");
  EXPECT_EQ(get("k"), json("before"));
}

TEST_F(ConfigStore, AValueThatTurnsIntoANonTextIsAStorageErrorOnItsNextRead) {
  ASSERT_TRUE(config_->set("k", json(1)));
  EXPECT_EQ(get("k"), json(1));
  // The value 1 has just been read, so a kept copy of it would hide the error expected below.
  exec(*db_, "UPDATE app_state SET value = x'01' WHERE key = 'k'");
  const auto value = config_->get("k");
  ASSERT_FALSE(value.has_value());
  EXPECT_EQ(value.error().kind(), Error::Kind::Sqlite);
}

TEST_F(ConfigStore, CopiesShareTheDatabase) {
  const Config copy = *config_;
  ASSERT_TRUE(config_->set("orchestration.maxDepth", json(3)).has_value());
  EXPECT_EQ(copy.get("orchestration.maxDepth").value(), json(3));
}

}  // namespace
}  // namespace tavolen::core::config
