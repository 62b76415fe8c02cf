/*
 * Answers the browser-lock methods along one path: each method name is paired with a change
 * function, and lock_status_after runs that function and then reads the status to send back. A
 * change moves the lock first and the tab ownership second. The handlers share one set of
 * dependencies, which lives as long as they do.
 */
#include "core/browser/browser_lock_methods.h"

#include <optional>
#include <utility>

#include "core/resources/user_take.h"
#include "core/server/method_answers.h"
#include "jsonrpc/lenient_mapper.h"

namespace tavolen::core::browser {
namespace {

using resources::ResourceKind;

// What one lock method does to the lock and the tabs' ownership before the
// status is read.
using LockChange = void (*)(BrowserLockStore& lock, const BrowserLockDeps& deps);

void lock_for_user(BrowserLockStore& lock, const BrowserLockDeps& deps) {
  // The lock's mutex is let go before the registry is locked.
  lock.claim_user();
  user_take_browser(deps.resources.get(), deps.ui_context.get());
}

// Release goes by resource kind, not by active tab, so tabs taken earlier return even if another
// is active now.
void unlock_from_user(BrowserLockStore& lock, const BrowserLockDeps& deps) {
  lock.release();
  user_release_browser(deps.resources.get());
}

// Lets "browser/status" run through the same path as the changes.
void leave_lock_as_is(BrowserLockStore&, const BrowserLockDeps&) {}

server::RequestResult lock_status_after(const BrowserLockDeps& deps, LockChange change) {
  auto lock = deps.browser_lock();
  // Returning before the change keeps tab ownership untouched when there is no lock.
  if (!lock) return std::unexpected(lock.error());
  change(**lock, deps);
  // Read afresh after the change, so a call racing with this one may show in the answer.
  return to_json((*lock)->status());
}

}  // namespace

void user_take_browser(resources::SharedResourceRegistry* registry,
                       const ui_context::UiContextStore* context) {
  const auto active = context ? context->active_browser_tab() : std::nullopt;
  resources::user_take(registry, resources::ResourceId::for_browser_tab(active.value_or(0)),
                       ResourceKind::Browser);
}

void user_release_browser(resources::SharedResourceRegistry* registry) {
  resources::user_hand_back(registry, ResourceKind::Browser);
}

void bind_browser_lock_methods(server::MethodTable& methods, BrowserLockDeps deps) {
  auto shared = std::make_shared<const BrowserLockDeps>(std::move(deps));
  for (const auto& [method, change] :
       {std::pair<const char*, LockChange>{"browser/lock", lock_for_user},
        {"browser/unlock", unlock_from_user},
        {"browser/status", leave_lock_as_is}}) {
    methods.bind<jsonrpc::NoParams>(
        method, [shared, change](jsonrpc::NoParams) { return lock_status_after(*shared, change); });
  }
}

}  // namespace tavolen::core::browser
