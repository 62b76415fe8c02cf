#include "core/change_watch/change_forwarders.h"

#include <boost/asio/cancellation_state.hpp>
#include <boost/asio/this_coro.hpp>
#include <utility>

#include "base/log.h"
#include "core/change_watch/watch_dirs.h"
#include "runtime/blocking_pool.h"
#include "runtime/mpsc.h"

namespace tavolen::core::change_watch {

namespace {

using jsonrpc::JsonRpcNotification;
using runtime::Awaitable;

using StartWatcher = std::expected<WatcherHandle, base::Error> (*)(const std::filesystem::path&,
                                                                   runtime::Sender<std::string>,
                                                                   std::optional<ChangeStamp>);

// Starts the watcher on the blocking pool (it walks the whole tree, adding a
// watch per folder) and hands back the queue it reports into; none when it
// could not start. With `start_after` not yet run, it waits for it first, and
// the late watcher reports what changed since this call began, or since
// `counted_from` when given.
Awaitable<std::optional<std::pair<WatcherHandle, runtime::Receiver<std::string>>>> start_watching(
    StartWatcher start, std::filesystem::path dir, std::size_t room,
    std::shared_ptr<runtime::DeferredWork> start_after, std::optional<ChangeStamp> counted_from) {
  std::optional<ChangeStamp> changed_since;
  if (start_after && !start_after->finished()) {
    changed_since = counted_from ? *counted_from : ChangeStamp::now();
    auto waiting = start_after->when_finished();
    co_await std::move(waiting);
  }
  const runtime::Executor executor = co_await boost::asio::this_coro::executor;
  auto [sender, receiver] = runtime::channel<std::string>(executor, room);
  auto work = [start, dir, sender = std::move(sender), changed_since]() mutable {
    return start(dir, std::move(sender), changed_since);
  };
  auto starting = runtime::default_blocking_pool().run(std::move(work));
  auto watcher = co_await std::move(starting);
  if (!watcher) {
    // The connection then hears nothing of this folder for its whole life:
    // say why, where someone looking into the missing notices can find it.
    base::log().warn("change watcher on {} did not start: {}", dir.string(),
                     watcher.error().to_string());
    co_return std::nullopt;
  }
  co_return std::pair{std::move(*watcher), std::move(receiver)};
}

// Whether the forwarder was aborted (its connection ended) while its watcher
// started on the pool: it then ends at once, quietly. Awaiting anything more
// would end it by the cancellation error instead, an exception thrown by
// every host that exits while its watchers are still starting. (Read with
// this_coro::cancellation_state, the one await that never throws it.)
bool aborted(const boost::asio::cancellation_state& state) {
  return state.cancelled() != boost::asio::cancellation_type::none;
}

Awaitable<bool> send_notification(transport::ConnectionSender& out, JsonRpcNotification message) {
  auto sending = out.send(std::move(message));
  const auto sent = co_await std::move(sending);
  co_return sent.has_value();
}

}  // namespace

Awaitable<void> forward_skill_changes(std::filesystem::path skills_dir,
                                      transport::ConnectionSender out,
                                      std::shared_ptr<runtime::DeferredWork> start_after,
                                      std::optional<ChangeStamp> counted_from) {
  auto starting = start_watching(&watch_skills_dir, std::move(skills_dir), kSkillReportRoom,
                                 std::move(start_after), counted_from);
  auto watching = co_await std::move(starting);
  if (!watching) co_return;
  const auto cancellation = co_await boost::asio::this_coro::cancellation_state;
  if (aborted(cancellation)) co_return;
  auto& reports = watching->second;
  for (;;) {
    auto receiving = reports.recv();
    auto slug = co_await std::move(receiving);
    if (!slug) co_return;
    auto sending = send_notification(
        out, JsonRpcNotification{"skills/changed", nlohmann::json{{"slug", std::move(*slug)}}});
    const bool sent = co_await std::move(sending);
    if (!sent) co_return;
  }
}

Awaitable<void> forward_vault_changes(std::filesystem::path vault_root,
                                      transport::ConnectionSender out, ProfileSlugOf profile_slug,
                                      std::shared_ptr<runtime::DeferredWork> start_after,
                                      std::optional<ChangeStamp> counted_from) {
  auto starting = start_watching(&watch_dir_changes, std::move(vault_root), kPathReportRoom,
                                 std::move(start_after), counted_from);
  auto watching = co_await std::move(starting);
  if (!watching) co_return;
  const auto cancellation = co_await boost::asio::this_coro::cancellation_state;
  if (aborted(cancellation)) co_return;
  auto& reports = watching->second;
  for (;;) {
    auto receiving = reports.recv();
    auto path = co_await std::move(receiving);
    if (!path) co_return;
    // Asked before the path text moves into its notification.
    const auto slug = profile_slug ? profile_slug(std::filesystem::path(*path)) : std::nullopt;
    auto sending =
        send_notification(out, JsonRpcNotification{"fs/changed", nlohmann::json{{"path", *path}}});
    const bool sent = co_await std::move(sending);
    if (!sent) co_return;
    if (!slug) continue;
    auto announcing = send_notification(
        out, JsonRpcNotification{"spaces/changed", nlohmann::json{{"slug", *slug}}});
    const bool announced = co_await std::move(announcing);
    if (!announced) co_return;
  }
}

}  // namespace tavolen::core::change_watch
