/*
 * Checks how errors read in their two forms, the display text and the JSON-RPC error object, and
 * what can be read back out of them. A parameterized test runs one table of errors through both
 * conversions. The remaining tests cover a failure raised by a real SQLite connection, the I/O
 * text given to tools, and the accessors that separate plain-text kinds from kinds that wrap
 * another error.
 */
#include "core/error.h"

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <cerrno>

namespace tavolen::core {
namespace {

using jsonrpc::JsonRpcErrorObject;

// The display and the message are kept apart because they differ for some kinds: an invalid_params
// error displays as "invalid params: missing params" but answers with "missing params".
struct MappingCase {
  const char* name;
  Error error;
  std::string display;
  std::int64_t code;
  std::string message;
};

// GoogleTest finds this by argument-dependent lookup and prints the case's name on failure instead
// of the struct's raw bytes.
void PrintTo(const MappingCase& c, std::ostream* os) { *os << c.name; }

class ErrorMapping : public testing::TestWithParam<MappingCase> {};

TEST_P(ErrorMapping, DisplaysAndMapsToTheRpcErrorWithoutData) {
  const auto& c = GetParam();
  EXPECT_EQ(c.error.to_string(), c.display);
  const JsonRpcErrorObject rpc = to_error_object(c.error);
  EXPECT_EQ(rpc.code, c.code);
  EXPECT_EQ(rpc.message, c.message);
  EXPECT_FALSE(rpc.data.has_value());
}

// The last argument names each test after its case, so the names must be unique and hold only
// letters, digits and underscores. Among the serde cases, a line of 0 means the place is unknown,
// and the " at line ... column ..." ending is then left out.
INSTANTIATE_TEST_SUITE_P(
    AllKinds, ErrorMapping,
    testing::Values(MappingCase{"method_not_found", Error::method_not_found("foo/bar"),
                                "method not found: foo/bar", -32601, "Method not found: foo/bar"},
                    MappingCase{"invalid_params", Error::invalid_params("missing params"),
                                "invalid params: missing params", -32602, "missing params"},
                    MappingCase{"not_found", Error::not_found("thread t1"), "not found: thread t1",
                                -32602, "thread t1"},
                    MappingCase{"not_found_approval", Error::not_found("approval 7"),
                                "not found: approval 7", -32602, "approval 7"},
                    MappingCase{"serde_at_line_3", Error::serde({"trailing characters", 3, 14}),
                                "trailing characters at line 3 column 14", -32602,
                                "trailing characters at line 3 column 14"},
                    MappingCase{"serde_with_place", Error::serde({"expected value", 1, 5}),
                                "expected value at line 1 column 5", -32602,
                                "expected value at line 1 column 5"},
                    MappingCase{"serde_without_place", Error::serde({"key must be a string", 0, 0}),
                                "key must be a string", -32602, "key must be a string"},
                    MappingCase{"sqlite",
                                Error::sqlite({SQLITE_BUSY, SQLITE_BUSY, "database is locked"}),
                                "storage error: database is locked", -32603, "database is locked"},
                    MappingCase{"io", Error::io(IoError::from_errno(ENOENT)),
                                "No such file or directory (os error 2)", -32603,
                                "No such file or directory (os error 2)"},
                    MappingCase{"internal", Error::internal("boot failed"), "boot failed", -32603,
                                "boot failed"}),
    [](const testing::TestParamInfo<MappingCase>& info) { return std::string(info.param.name); });

TEST(Error, CarriesARealSqliteConstraintFailure) {
  sqlite3* db = nullptr;
  ASSERT_EQ(sqlite3_open(":memory:", &db), SQLITE_OK);
  // The UNIQUE column already holds 1 after this, so the next insert of 1 must fail.
  ASSERT_EQ(sqlite3_exec(db, "CREATE TABLE t(a UNIQUE); INSERT INTO t VALUES (1);", nullptr,
                         nullptr, nullptr),
            SQLITE_OK);
  const int rc = sqlite3_exec(db, "INSERT INTO t VALUES (1)", nullptr, nullptr, nullptr);
  // Built before the connection is closed: SQLite owns the message buffer, and the extended code
  // is read from the connection as well. The std::string copy lets the text outlive it.
  const Error error =
      Error::sqlite({rc, sqlite3_extended_errcode(db), std::string(sqlite3_errmsg(db))});
  sqlite3_close(db);

  EXPECT_EQ(error.kind(), Error::Kind::Sqlite);
  EXPECT_EQ(error.to_string(), "storage error: UNIQUE constraint failed: t.a");
  EXPECT_EQ(to_error_object(error),
            JsonRpcErrorObject::make(-32603, "UNIQUE constraint failed: t.a"));
  ASSERT_NE(error.sqlite_error(), nullptr);
  // The extended code singles out the UNIQUE violation, where the primary code says only that some
  // constraint failed.
  EXPECT_EQ(error.sqlite_error()->extended_code, SQLITE_CONSTRAINT_UNIQUE);
}

TEST(Error, IoErrorsBecomeToolTextByTheirDisplayText) {
  const IoError denied = IoError::from_errno(EACCES);
  EXPECT_EQ(io_error_into_string(denied), "Permission denied (os error 13)");
  // The tool text and the display text of the wrapping Error must stay identical, with no prefix
  // added by the Io kind.
  EXPECT_EQ(io_error_into_string(denied), Error::io(denied).to_string());
}

TEST(Error, TextKindsExposeTheirTextAndWrappedKindsTheirError) {
  EXPECT_EQ(Error::not_found("x").text(), "x");
  // A wrapped kind keeps its details in the wrapped error, so text() is empty even though the
  // error has something to display.
  EXPECT_EQ(Error::serde({"bad", 2, 3}).text(), "");
  ASSERT_NE(Error::serde({"bad", 2, 3}).syntax_error(), nullptr);
  EXPECT_EQ(Error::serde({"bad", 2, 3}).syntax_error()->line, 2u);
  EXPECT_EQ(Error::internal("x").syntax_error(), nullptr);
  // A std::error_code is accepted as well as an IoError, and gives the same kind.
  EXPECT_EQ(Error::io(std::make_error_code(std::errc::permission_denied)).kind(), Error::Kind::Io);
}

}  // namespace
}  // namespace tavolen::core
