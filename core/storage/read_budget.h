#pragma once

#include <chrono>
#include <functional>

struct sqlite3;

namespace tavolen::core::storage {

// The time a read may take, measured on a clock the caller chooses (tests
// pass one they control).
struct ReadBudget {
  using Clock = std::function<std::chrono::steady_clock::time_point()>;
  std::chrono::milliseconds allowance{0};
  Clock clock = [] { return std::chrono::steady_clock::now(); };
};

// Holds the statements run on `connection` while it lives to a budget: the
// clock starts when it is made, and once the allowance has passed, the
// running statement stops with SQLITE_INTERRUPT. SQLite checks between
// steps of its program, the full-text snippet between the instances it
// weighs, so no single step of a read can outlast the budget by much.
class BudgetedRead {
 public:
  BudgetedRead(sqlite3* connection, ReadBudget budget);
  ~BudgetedRead();
  BudgetedRead(const BudgetedRead&) = delete;
  BudgetedRead& operator=(const BudgetedRead&) = delete;

  // Reads the clock: true once the allowance has passed (and from then on).
  bool spent();
  // Whether a check found the allowance passed, so that a statement that
  // stopped with SQLITE_INTERRUPT was stopped by the budget.
  bool ran_out() const { return ran_out_; }

  // The budgeted read active on `connection`, or null.
  static BudgetedRead* of(sqlite3* connection);

 private:
  sqlite3* connection_;
  ReadBudget budget_;
  std::chrono::steady_clock::time_point deadline_;
  bool ran_out_ = false;
};

}  // namespace tavolen::core::storage
