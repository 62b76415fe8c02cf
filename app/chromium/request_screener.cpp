/*
 * Has a guard decide on a tab's requests before they go out. `on_paused` queues the id and address
 * from a paused request's event; a detached thread in `judge` takes them in order, asks the guard,
 * and continues or fails each one through the session. The shared `Queue` carries both the
 * requests and the signal to end.
 */
#include "app/chromium/request_screener.h"

#include <condition_variable>
#include <deque>
#include <mutex>
#include <string>
#include <thread>
#include <utility>

#include "app/chromium/diagnostics.h"
#include "app/chromium/json_member.h"

namespace tavolen::app::chromium {

using nlohmann::json;

namespace {

struct PausedRequest {
  std::string id;
  std::string url;
};

}  // namespace

// Shared by the screener and its thread: the thread outlives the screener
// when the guard is still resolving a name as the tab goes.
struct RequestScreener::Queue {
  std::mutex mutex;
  std::condition_variable changed;
  std::deque<PausedRequest> waiting;
  // Set by the screener's destructor and not cleared again.
  bool ending = false;
};

namespace {

void answer(CdpSession& session, const PausedRequest& request,
            const std::optional<std::string>& refusal) {
  if (!refusal) {
    session.send("Fetch.continueRequest", {{"requestId", request.id}});
    return;
  }
  // The guard's reason goes to the log only; Chromium is told just "BlockedByClient".
  diagnostic(DiagnosticLevel::Warning, std::string(kRequestRefusedPrefix) + *refusal);
  session.send("Fetch.failRequest",
               {{"requestId", request.id}, {"errorReason", "BlockedByClient"}});
}

}  // namespace

void RequestScreener::judge(const std::shared_ptr<Queue>& queue,
                            const std::weak_ptr<CdpSession>& session,
                            const browser::RequestGuard& guard) {
  for (;;) {
    PausedRequest request;
    {
      std::unique_lock lock(queue->mutex);
      queue->changed.wait(lock, [&] { return queue->ending || !queue->waiting.empty(); });
      // Ending comes before waiting work: requests still queued are dropped unanswered.
      if (queue->ending) return;
      request = std::move(queue->waiting.front());
      queue->waiting.pop_front();
    }
    // Called without the lock, so a slow guard does not hold up `on_paused` or the destructor.
    const auto refusal = guard(request.url);
    // The thread holds the session weakly, so it does not keep it alive; it may have gone while
    // the guard was deciding.
    auto alive = session.lock();
    if (!alive) return;
    answer(*alive, request, refusal);
  }
}

std::shared_ptr<RequestScreener> RequestScreener::start(const std::shared_ptr<CdpSession>& session,
                                                        browser::RequestGuard guard) {
  auto queue = std::make_shared<Queue>();
  // The thread gets its own share of the queue and runs before interception is switched on.
  std::thread(judge, queue, std::weak_ptr<CdpSession>(session), std::move(guard)).detach();
  session->send("Fetch.enable",
                {{"patterns", json::array({{{"urlPattern", "*"}, {"requestStage", "Request"}}})}});
  return std::shared_ptr<RequestScreener>(new RequestScreener(std::move(queue)));
}

// Signals without joining, so destruction does not wait for a guard call in progress.
RequestScreener::~RequestScreener() {
  {
    std::lock_guard lock(queue_->mutex);
    queue_->ending = true;
  }
  queue_->changed.notify_all();
}

void RequestScreener::on_paused(const json& params) {
  const json request = params.is_object() ? params.value("request", json()) : json();
  PausedRequest paused{string_member(params, "requestId"), string_member(request, "url")};
  // Without an id there is no request to continue or fail.
  if (paused.id.empty()) return;
  {
    std::lock_guard lock(queue_->mutex);
    if (queue_->ending) return;
    queue_->waiting.push_back(std::move(paused));
  }
  queue_->changed.notify_one();
}

}  // namespace tavolen::app::chromium
