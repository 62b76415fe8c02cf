#include "core/approval_queue/approval_rules.h"

#include <gtest/gtest.h>

#include <memory>

#include "core/testing/db_fixture.h"

namespace tavolen::core::approval_queue {
namespace {

using storage::testing_support::exec;
using storage::testing_support::rows;

class ApprovalRulesTest : public storage::testing_support::FreshDbTest {
 protected:
  void SetUp() override {
    ASSERT_NO_FATAL_FAILURE(FreshDbTest::SetUp());
    // Built only once the base fixture has opened the database, since the handle is copied from
    // db_.
    rules_ = std::make_unique<ApprovalRules>(*db_);
  }

  std::vector<std::string> list(std::string_view kind) {
    auto values = rules_->list_approval_rules(kind);
    EXPECT_TRUE(values.has_value()) << values.error().to_string();
    return values.value_or(std::vector<std::string>{"<error>"});
  }

  bool exists(std::string_view kind, std::string_view value) {
    auto found = rules_->approval_rule_exists(kind, value);
    EXPECT_TRUE(found.has_value()) << found.error().to_string();
    return found.value_or(false);
  }

  std::unique_ptr<ApprovalRules> rules_;  // filled by SetUp
};

TEST_F(ApprovalRulesTest, ARuleAddedTwiceExistsOnceWithItsFirstTime) {
  EXPECT_FALSE(exists("host", "example.com"));
  ASSERT_TRUE(rules_->add_approval_rule("host", "example.com", 100).has_value());
  ASSERT_TRUE(rules_->add_approval_rule("host", "example.com", 200).has_value());

  EXPECT_TRUE(exists("host", "example.com"));
  EXPECT_EQ(list("host"), std::vector<std::string>{"example.com"});
  // The raw row shows what the listing cannot: the second add at 200 left the time at 100.
  EXPECT_EQ(rows(*db_, "SELECT kind, value, created_at FROM approval_rules"),
            std::vector<std::string>{"host|example.com|100"});
}

TEST_F(ApprovalRulesTest, ListsOneKindOldestFirstAndMatchesExactly) {
  // Added at 300, 100 and 200, so neither insertion order nor a missing kind filter would give the
  // expected lists.
  ASSERT_TRUE(rules_->add_approval_rule("host", "b.example", 300).has_value());
  ASSERT_TRUE(rules_->add_approval_rule("other", "c.example", 100).has_value());
  ASSERT_TRUE(rules_->add_approval_rule("host", "a.example", 200).has_value());

  EXPECT_EQ(list("host"), (std::vector<std::string>{"a.example", "b.example"}));
  EXPECT_EQ(list("other"), std::vector<std::string>{"c.example"});
  EXPECT_EQ(list("none"), std::vector<std::string>{});
  EXPECT_FALSE(exists("host", "c.example")) << "another kind's value";
  EXPECT_FALSE(exists("host", "A.example")) << "values compare exactly";
  // The quotes are part of a bound value, so the text is compared as a whole and matches no rule.
  EXPECT_FALSE(exists("host", "a.example' OR '1'='1"));
}

TEST_F(ApprovalRulesTest, AValueThatIsNotTextFailsTheListing) {
  // The first row is good and the second holds a blob. The listing must fail as a whole instead of
  // returning the values read so far.
  exec(*db_,
       "INSERT INTO approval_rules (kind, value, created_at) VALUES ('host', 'ok', 1), "
       "('host', x'00ff', 2)");
  const auto values = rules_->list_approval_rules("host");
  ASSERT_FALSE(values.has_value());
  EXPECT_EQ(values.error().kind(), Error::Kind::Sqlite);
}

}  // namespace
}  // namespace tavolen::core::approval_queue
