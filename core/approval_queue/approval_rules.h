#pragma once

#include <cstdint>
#include <expected>
#include <string>
#include <string_view>
#include <vector>

#include "core/error.h"
#include "core/storage/db.h"
#include "core/storage/statement.h"

namespace tavolen::core::approval_queue {

// The one kind of remembered approval in use: a network host the user
// allowed once, which the egress checks no longer ask about.
inline constexpr std::string_view kHostRule = "host";

// Remembered approvals in `approval_rules`, keyed by (kind, value). A small
// handle over the shared database; copies share it.
class ApprovalRules {
 public:
  explicit ApprovalRules(storage::Db db) : db_(std::move(db)) {}

  // Remembers (kind, value); one that exists already keeps its first time.
  std::expected<void, Error> add_approval_rule(std::string_view kind, std::string_view value,
                                               std::int64_t created_at) const;

  // The values of one kind, oldest first.
  std::expected<std::vector<std::string>, Error> list_approval_rules(std::string_view kind) const;

  std::expected<bool, Error> approval_rule_exists(std::string_view kind,
                                                  std::string_view value) const;

 private:
  storage::Db db_;
};

// The values of a rule listing, one text per row in the query's order; the
// first row that fails ends the read with its error.
std::expected<std::vector<std::string>, Error> collect_approval_rule_values(
    storage::Statement& query);

}  // namespace tavolen::core::approval_queue
