/*
 * Limits the time of statements on one connection by having SQLite call back into the budget
 * object every thousand program steps, and attaches that object to the connection so that of() can
 * find it.
 */
#include "core/storage/read_budget.h"

#include <sqlite3.h>

#include <utility>

namespace tavolen::core::storage {
namespace {

constexpr const char* kBudgetKey = "tavolen.read_budget";

// Program steps between two looks at the clock: a few microseconds of work.
constexpr int kStepsBetweenChecks = 1000;

int stop_when_spent(void* read) { return static_cast<BudgetedRead*>(read)->spent() ? 1 : 0; }

}  // namespace

BudgetedRead::BudgetedRead(sqlite3* connection, ReadBudget budget)
    : connection_(connection), budget_(std::move(budget)) {
  deadline_ = budget_.clock() + budget_.allowance;
  // Both registrations hold a bare pointer to this object, so it must stay at one address and the
  // destructor must clear them.
  sqlite3_set_clientdata(connection_, kBudgetKey, this, nullptr);
  sqlite3_progress_handler(connection_, kStepsBetweenChecks, stop_when_spent, this);
}

BudgetedRead::~BudgetedRead() {
  sqlite3_progress_handler(connection_, 0, nullptr, nullptr);
  sqlite3_set_clientdata(connection_, kBudgetKey, nullptr, nullptr);
}

bool BudgetedRead::spent() {
  if (!ran_out_ && budget_.clock() >= deadline_) ran_out_ = true;
  return ran_out_;
}

BudgetedRead* BudgetedRead::of(sqlite3* connection) {
  return static_cast<BudgetedRead*>(sqlite3_get_clientdata(connection, kBudgetKey));
}

}  // namespace tavolen::core::storage
