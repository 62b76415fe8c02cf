/*
 * Binds handlers into a MethodTable and checks what a caller gets back, from the lookup of a name
 * through the reading of its params to the answer. Plain handlers answer at once or later, gated
 * ones first ask for a component, and connection handlers send the reply themselves. The first two
 * kinds are driven through call() on a throwaway io_context; the last through serve() on a
 * runtime, with the reply read back from a channel. The fixture's two record handlers share a
 * counter, which tells a refusal made before the handler from an answer given by it.
 */
#include "core/server/method_table.h"

#include <gtest/gtest.h>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/use_future.hpp>

#include "core/server/component.h"
#include "core/server/method_answers.h"
#include "protocol/threads/thread_params.h"
#include "runtime/mpsc.h"
#include "runtime/runtime.h"

namespace tavolen::core::server {
namespace {

using jsonrpc::JsonRpcErrorObject;
using jsonrpc::ParamsRule;
using jsonrpc::Value;

// Runs one call to its end on the current thread. co_spawn only queues the coroutine, so run() has
// to come before get(), which would otherwise wait for ever on a future that nothing completes.
RequestResult answer(const MethodTable& table, std::string method, std::optional<Value> params) {
  boost::asio::io_context context;
  auto future = boost::asio::co_spawn(context, table.call(std::move(method), std::move(params)),
                                      boost::asio::use_future);
  context.run();
  return future.get();
}

// The value is taken by copy, not by reference, so that the coroutine's frame owns it: the body
// may run after the caller's temporary is gone.
runtime::Awaitable<RequestResult> later(Value value) { co_return value; }

class MethodTableTest : public ::testing::Test {
 protected:
  MethodTableTest() {
    table_.bind<protocol::ThreadListParams>(
        "thread/list", [this](const protocol::ThreadListParams& p) {
          // Counted inside the handler, so the count stays at 0 when the params are refused.
          ++calls_;
          return RequestResult(Value{{"limit", p.limit.value_or(0)}});
        });
    table_.bind<protocol::ThreadResumeParams>("thread/resume",
                                              [this](const protocol::ThreadResumeParams& p) {
                                                ++calls_;
                                                return later(Value{{"resumed", p.thread_id.str()}});
                                              });
    // With no record to take a rule from, the rule is named here, and the handler gets the params
    // as they came. It leaves calls_ alone, which is why the echo rows below expect 0.
    table_.bind_raw("echo", ParamsRule::kOptional, [](const std::optional<Value>& params) {
      return later(params.value_or(Value("none")));
    });
  }

  MethodTable table_;
  int calls_ = 0;
};

TEST_F(MethodTableTest, ReadsTheParamsByTheRecordsRuleBeforeCallingTheHandler) {
  // Each row gives the handler runs expected as well as the answer. A limit of -7 fails to read as
  // a u32, so the answer is an error and the count stays 0. Absent params read as an empty record
  // for thread/list, which answers 0 after one call, but are refused for thread/resume. The
  // trailing slash in the last row shows that names are matched whole.
  const struct {
    const char* method;
    std::optional<Value> params;
    RequestResult expected;
    int calls;
  } cases[] = {
      {"thread/list", std::nullopt, Value{{"limit", 0}}, 1},
      {"thread/list", Value::parse(R"({"limit":7})"), Value{{"limit", 7}}, 1},
      {"thread/list", Value::parse(R"({"limit":-7})"),
       std::unexpected(
           JsonRpcErrorObject::invalid_params("invalid value: integer `-7`, expected u32")),
       0},
      {"thread/resume", Value::parse(R"({"threadId":"t1"})"), Value{{"resumed", "t1"}}, 1},
      {"thread/resume", std::nullopt,
       std::unexpected(JsonRpcErrorObject::invalid_params("missing params")), 0},
      {"echo", std::nullopt, Value("none"), 0},
      {"echo", Value::parse("[1]"), Value::parse("[1]"), 0},
      {"thread/list/", std::nullopt,
       std::unexpected(JsonRpcErrorObject::make(-32601, "Method not found: thread/list/")), 0},
  };
  for (const auto& c : cases) {
    // The rows share one table and one counter, so the count starts again for each.
    calls_ = 0;
    EXPECT_EQ(answer(table_, c.method, c.params), c.expected) << c.method;
    EXPECT_EQ(calls_, c.calls) << c.method;
  }
}

TEST_F(MethodTableTest, DeclaresEachMethodsParamsRule) {
  // ASSERT rather than EXPECT: the next line dereferences what find gives.
  ASSERT_NE(table_.find("thread/list"), nullptr);
  EXPECT_EQ(table_.find("thread/list")->params_rule, ParamsRule::kAbsentReadsAsEmpty);
  EXPECT_EQ(table_.find("thread/resume")->params_rule, ParamsRule::kRequired);
  EXPECT_EQ(table_.find("echo")->params_rule, ParamsRule::kOptional);
  EXPECT_EQ(table_.find("no/such"), nullptr);
}

TEST_F(MethodTableTest, KeepsTheMembersEachParamsRecordReads) {
  EXPECT_EQ(table_.find("thread/list")->members, (std::vector<std::string>{"cursor", "limit"}));
  EXPECT_EQ(table_.find("thread/resume")->members, (std::vector<std::string>{"threadId"}));
  // No list at all, as a raw method has no record whose members could be named; an empty list
  // would say that there is one and it reads nothing.
  EXPECT_EQ(table_.find("echo")->members, std::nullopt);
}

TEST(MethodTableGatedTest, AsksForTheComponentBeforeReadingTheParams) {
  const auto no_store = JsonRpcErrorObject::make(JsonRpcErrorObject::kInternalError, "no store");
  // With absent params both the gate and the reading could refuse, so the error shows which came
  // first: "no store" without the component, "missing params" with it.
  for (const bool present : {true, false}) {
    MethodTable table;
    table.bind_gated<protocol::ThreadResumeParams>(
        "thread/resume",
        [present, no_store]() -> Component<std::string> {
          if (!present) return std::unexpected(no_store);
          return std::string("store");
        },
        [](const std::string& store, const protocol::ThreadResumeParams& p) -> RequestResult {
          return Value{{store, p.thread_id.str()}};
        });
    SCOPED_TRACE(present);
    // Holds for both values of `present`: the members are known from binding alone, before the
    // gate has been asked.
    EXPECT_EQ(table.find("thread/resume")->members, (std::vector<std::string>{"threadId"}));
    const RequestResult refused =
        present
            ? RequestResult(std::unexpected(JsonRpcErrorObject::invalid_params("missing params")))
            : RequestResult(std::unexpected(no_store));
    EXPECT_EQ(answer(table, "thread/resume", std::nullopt), refused);
    // The handler uses the component's text as the member name, so "store" and "t1" give
    // {"store":"t1"}; the answer proves that both arguments reached it.
    const RequestResult read =
        present ? RequestResult(Value{{"store", "t1"}}) : RequestResult(std::unexpected(no_store));
    EXPECT_EQ(answer(table, "thread/resume", Value{{"threadId", "t1"}}), read);
  }
}

TEST(MethodTableGatedTest, AwaitsAHandlerThatAnswersLater) {
  MethodTable table;
  table.bind_gated<protocol::ThreadResumeParams>(
      "thread/resume", []() -> Component<std::string> { return std::string("store"); },
      [](const std::string& store, const protocol::ThreadResumeParams& p) {
        // Here the gated handler returns an awaitable instead of a finished result; the answer
        // must come out the same.
        return later(Value{{store, p.thread_id.str()}});
      });
  EXPECT_EQ(answer(table, "thread/resume", Value{{"threadId", "t1"}}),
            RequestResult(Value{{"store", "t1"}}));
}

// The one reply a connection method queued for request 1, written out.
std::string reply_to(const MethodTable& table, std::optional<Value> params) {
  runtime::Runtime runtime(1);
  auto [out, sent] = runtime::channel<jsonrpc::JsonRpcMessage>(runtime.executor(), 4);
  jsonrpc::JsonRpcRequest request;
  request.id = jsonrpc::RequestId(std::int64_t{1});
  request.method = "thread/resume";
  request.params = std::move(params);
  // serve is run to its end before anyone receives, so the reply has to wait in the channel until
  // the next line takes it.
  runtime.block_on(table.serve(std::move(request), transport::ConnectionSender(out)));
  auto message = runtime.block_on(sent.recv());
  return message ? jsonrpc::encode_message(*message) : "nothing";
}

TEST(MethodTableConnectionTest, AnswersParamsThatDoNotReadAndHandsTheRecordOver) {
  for (const bool present : {true, false}) {
    SCOPED_TRACE(present);
    MethodTable table;
    table.bind_connection_gated<protocol::ThreadResumeParams>(
        "thread/resume",
        [present]() -> Component<std::string> {
          if (!present) return std::unexpected(internal_error("no store"));
          return std::string("store");
        },
        [](std::string store, jsonrpc::RequestId id, protocol::ThreadResumeParams p,
           transport::ConnectionSender out) -> runtime::Awaitable<void> {
          // `p` and `store` are read into the value here, before the first suspension; the reply
          // is kept in a named local and then moved into the co_await.
          auto replying = send_reply(out, std::move(id), Value{{store, p.thread_id.str()}});
          co_await std::move(replying);
        });
    const auto* entry = table.find("thread/resume");
    EXPECT_EQ(entry->kind, AnswerKind::kConnection);
    EXPECT_EQ(entry->members, (std::vector<std::string>{"threadId"}));
    // A refusal by the gate is sent as a reply too, under the request's own id. It is the same for
    // absent and for good params, since the gate is asked before the params are read.
    const std::string no_store = R"({"id":1,"error":{"code":-32603,"message":"no store"}})";
    EXPECT_EQ(
        reply_to(table, std::nullopt),
        present ? R"({"id":1,"error":{"code":-32602,"message":"missing params"}})" : no_store);
    EXPECT_EQ(reply_to(table, Value{{"threadId", "t1"}}),
              present ? R"({"id":1,"result":{"store":"t1"}})" : no_store);
  }
}

}  // namespace
}  // namespace tavolen::core::server
