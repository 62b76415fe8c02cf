/*
 * Checks when appended notices reach the activity stream, using a booted service without a
 * provider. Notices go in through the RPC method while the in-flight count is set by hand, so no
 * real turn has to run; settling is likewise called directly, and the stream is read back to
 * compare contents and order.
 */
#include "core/chat/appended_notices.h"

#include <gtest/gtest.h>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/use_future.hpp>

#include "core/testing/service_boot.h"
#include "core/turn_machinery/episodic_exchange.h"
#include "runtime/runtime.h"
#include "testing/temp_dir.h"

namespace tavolen::core::chat {
namespace {

using jsonrpc::Value;

// Members are destroyed in reverse order: the service handles go before the runtime whose executor
// they were booted on, and the temporary directory goes last.
class AppendedNoticesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    auto built = tavolen::testing::boot_service_without_provider(runtime_.executor(), temp_.path());
    ASSERT_TRUE(built.has_value()) << built.error().to_string();
    core_ = std::move(*built);
    service_ = core_->service;
  }

  server::RequestResult call(std::string method, Value params) {
    // Blocks the test's thread until the coroutine finishes on the runtime's executor, so each
    // call's effects can be checked right after it returns.
    return boost::asio::co_spawn(runtime_.executor(),
                                 core_->methods.call(std::move(method), std::move(params)),
                                 boost::asio::use_future)
        .get();
  }

  // The contents of the activity stream, oldest first.
  std::vector<std::string> stream_contents() const {
    std::vector<std::string> contents;
    auto page = service_->sources().stream->select_stream_entry_rows(std::nullopt, 100);
    // An ASSERT would not compile here, as it returns without a value; hence the EXPECT followed
    // by an explicit return.
    EXPECT_TRUE(page.has_value());
    if (!page) return contents;
    for (const auto& entry : page->entries) contents.push_back(entry.content.value_or(""));
    return contents;
  }

  void set_in_flight(const std::string& thread_id, std::uint32_t turns) {
    auto& notices = service_->thread_notices();
    // note_appended_notice takes this same mutex, so it must be free again before the next call;
    // the guard releases it on return.
    std::lock_guard lock(notices.mutex);
    notices.turns_in_flight[protocol::ThreadId(thread_id)] = turns;
  }

  tavolen::testing::TempDir temp_;
  runtime::Runtime runtime_{2};
  std::shared_ptr<service::Core> core_;
  std::shared_ptr<turn_machinery::TurnMachinery> service_;
};

TEST_F(AppendedNoticesTest, ANoticeDuringATurnIsRecordedOnceWhenTheTurnEnds) {
  auto started = call("thread/start", Value{{"title", "Work"}});
  ASSERT_TRUE(started.has_value());
  const auto thread_id = (*started)["threadId"].get<std::string>();

  set_in_flight(thread_id, 1);
  for (const char* text : {"First card.", "Second card."}) {
    auto appended = call("thread/append_notice", Value{{"threadId", thread_id}, {"text", text}});
    ASSERT_TRUE(appended.has_value()) << appended.error().message;
  }
  // Both notices were accepted but are still queued, since the count for the thread is 1.
  EXPECT_TRUE(stream_contents().empty());

  set_in_flight(thread_id, 0);
  turn_machinery::settle_pending_notices(*service_, protocol::ThreadId(thread_id));
  // The second settling must find the queue already emptied; if the first left the notices there,
  // the stream would hold four entries instead of two.
  turn_machinery::settle_pending_notices(*service_, protocol::ThreadId(thread_id));
  EXPECT_EQ(stream_contents(), (std::vector<std::string>{"First card.", "Second card."}));

  // With no turn in flight a notice is recorded at once, after the others.
  auto appended =
      call("thread/append_notice", Value{{"threadId", thread_id}, {"text", "Third card."}});
  ASSERT_TRUE(appended.has_value());
  EXPECT_EQ(stream_contents(),
            (std::vector<std::string>{"First card.", "Second card.", "Third card."}));
}

}  // namespace
}  // namespace tavolen::core::chat
