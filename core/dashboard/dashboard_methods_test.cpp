/*
 * Calls the dashboard methods through a real method table and compares whole answers, errors
 * included. One test binds no stores, one lists layout snapshots from files it partly writes
 * itself, and one reports a code-mode cell while two waits are parked on it. The store objects are
 * used directly after they were copied into the table, so the tests rely on copies sharing their
 * state. The fixture's runtime runs both the calls and the waits.
 */
#include "core/dashboard/dashboard_methods.h"

#include <gtest/gtest.h>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/use_future.hpp>
#include <thread>

#include "base/file.h"
#include "core/server/method_answers.h"
#include "core/tools/builtin/code_mode_tools.h"
#include "core/ui_layout/default_layout.h"
#include "runtime/runtime.h"
#include "testing/temp_dir.h"

namespace tavolen::core::dashboard {
namespace {

using jsonrpc::Value;

// A wait nobody wakes outlasts the test run: a report that is not served
// shows as a hang, never as a pass.
constexpr code_mode::WaitLimits kNeverByItself{std::chrono::hours(1), std::chrono::hours(1)};

class DashboardMethodsTest : public ::testing::Test {
 protected:
  server::RequestResult call(const server::MethodTable& methods, std::string method,
                             std::optional<Value> params) {
    // Blocks the test's thread until the answer is there, so calls made one after another run in
    // that order.
    return runtime_.block_on(methods.call(std::move(method), std::move(params)));
  }

  // Two threads, the same number as the waits parked in the last test: if a parked wait held its
  // thread, none would be left to serve the report.
  runtime::Runtime runtime_{2};
};

// With no store bound, the kind of error shows how far a request got: "invalid params" means it
// stopped while its params were read, and a missing-store error means it reached the handler.
TEST_F(DashboardMethodsTest, AbsentStoresAnswerTheirErrorsAfterTheParams) {
  server::MethodTable methods;
  bind_dashboard_methods(methods, DashboardDeps{});
  const auto internal = [](const char* message) {
    return server::RequestResult(std::unexpected(server::missing(message)));
  };
  const auto invalid = [](const char* message) {
    return server::RequestResult(
        std::unexpected(jsonrpc::JsonRpcErrorObject::invalid_params(message)));
  };
  const char* no_layout = "this server has no UI layout store";
  EXPECT_EQ(call(methods, "ui_layout/get", std::nullopt), internal(no_layout));
  EXPECT_EQ(call(methods, "ui_layout/patch", std::nullopt), invalid("missing params"));
  EXPECT_EQ(call(methods, "ui_layout/patch", Value::object()), invalid("missing `patch`"));
  // A null patch counts as given, so the request passes the params step; what a patch may hold is
  // not checked there.
  EXPECT_EQ(call(methods, "ui_layout/patch", Value{{"patch", nullptr}}), internal(no_layout));
  // Params may be left out altogether here, since the limit has a default.
  EXPECT_EQ(call(methods, "ui_layout/snapshots/list", std::nullopt), internal(no_layout));
  // A number that is not whole is reported as if the member were missing, while -1 below is a
  // valid integer and gets as far as the absent store.
  EXPECT_EQ(call(methods, "ui_layout/revert", Value{{"snapshotVersion", 1.5}}),
            invalid("missing `snapshotVersion`"));
  EXPECT_EQ(call(methods, "ui_layout/revert", Value{{"snapshotVersion", -1}}), internal(no_layout));
  EXPECT_EQ(call(methods, "widget_data/read", Value::object()), invalid("missing `name`"));
  EXPECT_EQ(call(methods, "widget_data/read", Value{{"name", "n"}}),
            internal("no widget data store"));
  EXPECT_EQ(call(methods, "code_mode/get", Value{{"cellId", "c"}}), internal("no code-mode store"));
  // Neither scene nor error is given, yet the absent store is what gets reported, because the
  // handler checks for the store first.
  EXPECT_EQ(call(methods, "code_mode/report", Value{{"cellId", "c"}}),
            internal("no code-mode store"));
}

// The snapshot list as the method answers it, from files placed beside the
// ones the store wrote: a creation time that needs more than 64 bits fails
// the whole answer with -32603, never as a rounded floating-point number.
TEST_F(DashboardMethodsTest, SnapshotTimesBeyondSixtyFourBitsFailTheList) {
  const tavolen::testing::TempDir temp;
  auto db = storage::Db::open(temp.path() / "tavolen.db");
  ASSERT_TRUE(db.has_value()) << db.error().to_string();
  const auto snapshots = temp.path() / "snapshots";
  const ui_layout::UiLayoutStore store(*db, snapshots);
  ASSERT_TRUE(store.ensure_default().has_value());
  // The empty patch still makes a new version: it is the one entry listed below, as version 2 with
  // time 1000.
  ASSERT_TRUE(store.apply_patch(Value::array(), "tidy", 1000).has_value());
  server::MethodTable methods;
  bind_dashboard_methods(methods, DashboardDeps{store, std::nullopt, std::nullopt});
  EXPECT_EQ(call(methods, "ui_layout/snapshots/list", Value::object()),
            server::RequestResult(Value::array(
                {Value{{"created_at_ms", 1000}, {"reason", "tidy"}, {"version", 2}}})));

  // Writes a snapshot file under the name the store looks for, such as "ui_layout-3.json", because
  // the time has to be one that a normal patch would not give.
  const auto place = [&](std::int64_t version, ui_layout::Uint128 created_at_ms) {
    const ui_layout::Snapshot snapshot{version, created_at_ms, "placed", Value::array(),
                                       ui_layout::default_layout()};
    const auto name = "ui_layout-" + std::to_string(version) + ".json";
    ASSERT_TRUE(base::replace_file(snapshots / name, snapshot.to_pretty_json()).has_value());
  };
  // This is 18446744073709551615, the last time that fits in an unsigned 64-bit number, and it
  // must come back exactly.
  const ui_layout::Uint128 largest = ~std::uint64_t{0};
  place(3, largest);
  // With a limit of 1 the newest version is listed, so version 3 hides version 2.
  EXPECT_EQ(call(methods, "ui_layout/snapshots/list", Value{{"limit", 1}}),
            server::RequestResult(Value::array({Value{
                {"created_at_ms", ~std::uint64_t{0}}, {"reason", "placed"}, {"version", 3}}})));
  const auto out_of_range = server::RequestResult(std::unexpected(jsonrpc::JsonRpcErrorObject::make(
      jsonrpc::JsonRpcErrorObject::kInternalError, "number out of range")));
  // Tries the first value that no longer fits and the largest 128-bit one. The second round writes
  // over the version 1 file of the first.
  for (const ui_layout::Uint128 too_late : {largest + 1, ~ui_layout::Uint128{0}}) {
    // The oldest entry: the list fails however far down it stands...
    place(1, too_late);
    EXPECT_EQ(call(methods, "ui_layout/snapshots/list", std::nullopt), out_of_range);
    // ...and only when the page reaches it.
    const auto page = call(methods, "ui_layout/snapshots/list", Value{{"limit", 2}});
    // The two entries are versions 3 and 2, so the file with the time that is too large is not
    // part of this page.
    ASSERT_TRUE(page.has_value());
    EXPECT_EQ(page->size(), 2u);
  }
}

TEST_F(DashboardMethodsTest, CellsAreReadAndReportedWhileWaitsArePending) {
  const code_mode::CodeModeStore cells(kNeverByItself);
  server::MethodTable methods;
  bind_dashboard_methods(methods, DashboardDeps{std::nullopt, std::nullopt, cells});
  const tools::WaitCell wait(cells);
  // The cell is started after the store was copied into the table, and the method below must still
  // find it.
  cells.exec("c", "paint()");
  EXPECT_EQ(call(methods, "code_mode/get", Value{{"cellId", "c"}}),
            server::RequestResult(Value{{"cellId", "c"},
                                        {"code", "paint()"},
                                        {"error", nullptr},
                                        {"scene", nullptr},
                                        {"status", "running"}}));
  // Two waits of the model park on the runtime's two threads; the report is
  // served all the same and settles both.
  auto first_wait = wait.call_awaiting(Value{{"cell_id", "c"}});
  // call_awaiting may give nothing, so this is checked before the value is taken; the same goes
  // for the second wait.
  if (!first_wait) FAIL() << "the first wait does not await";
  // Starts the wait on the runtime and returns at once with a future, which leaves this thread
  // free to send the report. The loop further down holds the report back until both waits are
  // parked, so that it has to wake them.
  auto first =
      boost::asio::co_spawn(runtime_.executor(), std::move(*first_wait), boost::asio::use_future);
  auto second_wait = wait.call_awaiting(Value{{"cell_id", "c"}});
  if (!second_wait) FAIL() << "the second wait does not await";
  auto second =
      boost::asio::co_spawn(runtime_.executor(), std::move(*second_wait), boost::asio::use_future);
  while (cells.parked_waits() != 2) std::this_thread::yield();
  const Value scene = Value::parse(R"({"ops":[{"op":"circle","cx":1,"cy":1,"r":2}]})");
  // A scene beside an error wins; the error is ignored.
  EXPECT_EQ(
      call(methods, "code_mode/report", Value{{"cellId", "c"}, {"scene", scene}, {"error", "e"}}),
      server::RequestResult(Value(nullptr)));
  // The whole numbers sent in the scene come back as floating-point ones, and the error sent
  // beside the scene is not recorded.
  const Value settled = {
      {"cell_id", "c"},
      {"error", nullptr},
      {"scene", Value::parse(R"({"ops":[{"cx":1.0,"cy":1.0,"op":"circle","r":2.0}]})")},
      {"status", "done"}};
  // One report must wake both waits with the same result. The wait limits are an hour, so a wait
  // left asleep would block here.
  EXPECT_EQ(first.get(), tools::ToolResult(settled));
  EXPECT_EQ(second.get(), tools::ToolResult(settled));
  // A null scene beside a string error records the error.
  EXPECT_EQ(
      call(methods, "code_mode/report", Value{{"cellId", "c"}, {"scene", nullptr}, {"error", "e"}}),
      server::RequestResult(Value(nullptr)));
  // The later error replaces the finished state: the status goes from done to failed and the scene
  // from the earlier report is gone.
  EXPECT_EQ(call(methods, "code_mode/get", Value{{"cellId", "c"}}),
            server::RequestResult(Value{{"cellId", "c"},
                                        {"code", "paint()"},
                                        {"error", "e"},
                                        {"scene", nullptr},
                                        {"status", "failed"}}));
}

}  // namespace
}  // namespace tavolen::core::dashboard
