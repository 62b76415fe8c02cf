#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <memory>
#include <optional>
#include <utility>

#include "core/link/start_core_link.h"
#include "runtime/oneshot.h"
#include "runtime/task.h"

namespace tavolen::testing {

// Ends an in-process core link before the test's runtime goes. The link's
// tasks keep each other alive through the pipe until its connection ends;
// left running, they are still parked (and leaked, with the core's database)
// when the runtime is destroyed. Destroying the stop ends the notification
// pump, which releases the client's stream and so ends the connection; the
// core's side then finishes and releases the service, and the destructor
// checks that it did within a few seconds. Declare it after the runtime and
// before every copy of the link's client, so that those are gone first.
class LinkStop {
 public:
  LinkStop() = default;
  LinkStop(const LinkStop&) = delete;
  LinkStop& operator=(const LinkStop&) = delete;
  ~LinkStop() {
    stop_.reset();  // dropped unsent: the pump's wait ends
    if (served_) {
      EXPECT_EQ(served_->wait_for(std::chrono::seconds(5)), std::future_status::ready)
          << "the core's side outlived its link";
    }
  }

  // A pump that runs `inner` (when given) until the stop, holding the
  // client's stream until then.
  core::link::NotificationPump pump(const runtime::Executor& executor,
                                    core::link::NotificationPump inner = {}) {
    auto [stop, stopped] = runtime::oneshot<bool>(executor);
    stop_.emplace(std::move(stop));
    auto held = std::make_shared<runtime::OneshotReceiver<bool>>(std::move(stopped));
    return [held, inner = std::move(inner), executor](
               client::NotificationStream stream,
               client::CoreClient client) -> runtime::Awaitable<void> {
      runtime::Task<void> pumping;
      if (inner) pumping = runtime::spawn(executor, inner(std::move(stream), std::move(client)));
      auto waiting = held->recv();
      co_await std::move(waiting);
      // Dropping `pumping` aborts the inner pump, and with it the stream.
    };
  }

  // The core's side (wrapped by `inner` when given), telling the stop when
  // it has finished.
  core::link::ServeWrapper around_serve(core::link::ServeWrapper inner = {}) {
    auto served = std::make_shared<std::promise<void>>();
    served_.emplace(served->get_future());
    return
        [served, inner = std::move(inner)](core::link::ServeTask serve) -> core::link::ServeTask {
          if (inner) serve = inner(std::move(serve));
          return [serve = std::move(serve),
                  served](transport::Connection connection) -> runtime::Awaitable<void> {
            auto serving = serve(std::move(connection));
            co_await std::move(serving);
            served->set_value();
          };
        };
  }

 private:
  std::optional<runtime::OneshotSender<bool>> stop_;
  std::optional<std::future<void>> served_;
};

}  // namespace tavolen::testing
