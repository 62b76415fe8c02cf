/*
 * Turns the page's browser commands into calls on the tab model and settles each command's
 * resolver with the outcome. A handler decodes its arguments during the call and moves them, with
 * a shared pointer to the model, into a closure that runs later. That closure takes one of two
 * routes: run_building sends it through the blocking pool, run_quick straight to the executor.
 * Both routes end in answer_browser; the tab listing is posted by its own handler and resolves
 * with its data.
 */
#include "app/browser/browser_page_bindings.h"

#include <boost/asio/post.hpp>
#include <functional>
#include <utility>

#include "app/browser/tab_operations.h"
#include "runtime/blocking_pool.h"
#include "runtime/task.h"

namespace tavolen::app::browser {

namespace {

using BrowserWork = std::function<BrowserResult()>;

// The page is shown the error's own text.
void answer_browser(const BrowserResult& result, const Resolver& resolver) {
  // Success carries no data, so the page's promise gets null. Operations without a result of their
  // own, such as closing a tab, return a default BrowserResult to get here.
  if (result) {
    resolver.resolve(nullptr);
  } else {
    resolver.reject(result.error().own_text());
  }
}

// Both parameters are taken by value: the coroutine is detached and outlives the call that started
// it, so a reference would dangle after the first suspension.
runtime::Awaitable<void> browser_on_pool(BrowserWork work, Resolver resolver) {
  auto running = runtime::default_blocking_pool().run(std::move(work));
  // Waiting here suspends the coroutine and leaves the executor's thread free while the pool does
  // the work; the answer is given after it resumes.
  const auto result = co_await std::move(running);
  answer_browser(result, resolver);
}

// For commands that may build a browser and wait for the main thread.
void run_building(const BrowserDeps& deps, const Resolver& resolver, BrowserWork work) {
  runtime::spawn(deps.executor, browser_on_pool(std::move(work), resolver)).detach();
}

// For commands that only take the tab model's lock and queue work.
void run_quick(const BrowserDeps& deps, const Resolver& resolver, BrowserWork work) {
  // The work runs on the executor itself, so anything passed here must not wait for the main
  // thread, or it would hold up whatever else the executor runs.
  boost::asio::post(deps.executor,
                    [work = std::move(work), resolver] { answer_browser(work(), resolver); });
}

// The braces after each command name list its arguments. They match the keys the handler reads, so
// renaming an argument means changing both places.
void bind_tab_commands(CommandTable& commands, const BrowserDeps& deps) {
  commands.bind({"browser_tabs", CommandKind::Async, {}},
                [deps](const CommandArgs&, const Resolver& resolver) {
                  // Bypasses run_quick because the answer is a JSON list, not a bare success or
                  // failure.
                  boost::asio::post(deps.executor, [browser = deps.browser, resolver] {
                    resolver.resolve(browser_tabs(*browser));
                  });
                });
  commands.bind({"browser_new_tab", CommandKind::Async, {"url"}},
                [deps](const CommandArgs& args, const Resolver& resolver) {
                  auto url = args.optional_text("url");
                  // Nothing is queued for an argument that failed to decode, and the dereference
                  // below relies on this check.
                  if (!decoded(url, resolver)) return;
                  run_building(deps, resolver, [browser = deps.browser, url = std::move(*url)] {
                    return browser_new_tab(*browser, url);
                  });
                });
  commands.bind({"browser_close_tab", CommandKind::Async, {"id"}},
                [deps](const CommandArgs& args, const Resolver& resolver) {
                  auto id = args.u64("id");
                  if (!decoded(id, resolver)) return;
                  run_building(deps, resolver, [browser = deps.browser, id = *id] {
                    browser_close_tab(*browser, id);
                    return BrowserResult{};
                  });
                });
  commands.bind({"browser_activate_tab", CommandKind::Async, {"id"}},
                [deps](const CommandArgs& args, const Resolver& resolver) {
                  auto id = args.u64("id");
                  if (!decoded(id, resolver)) return;
                  // A discarded tab has no live browser, so activation counts as work that may
                  // have to build one.
                  run_building(deps, resolver, [browser = deps.browser, id = *id] {
                    return browser_activate_tab(*browser, id);
                  });
                });
}

void bind_navigation_commands(CommandTable& commands, const BrowserDeps& deps) {
  commands.bind({"browser_navigate", CommandKind::Async, {"url"}},
                [deps](const CommandArgs& args, const Resolver& resolver) {
                  auto url = args.text("url");
                  if (!decoded(url, resolver)) return;
                  run_quick(deps, resolver, [browser = deps.browser, url = std::move(*url)] {
                    return browser_navigate(*browser, url);
                  });
                });
  commands.bind({"browser_nav_action", CommandKind::Async, {"action"}},
                [deps](const CommandArgs& args, const Resolver& resolver) {
                  auto action = args.text("action");
                  if (!decoded(action, resolver)) return;
                  run_quick(deps, resolver, [browser = deps.browser, action = std::move(*action)] {
                    return browser_nav_action(*browser, action);
                  });
                });
  commands.bind({"browser_set_visible_group", CommandKind::Async, {"group"}},
                [deps](const CommandArgs& args, const Resolver& resolver) {
                  auto group = args.text("group");
                  if (!decoded(group, resolver)) return;
                  run_quick(deps, resolver, [browser = deps.browser, group = std::move(*group)] {
                    browser_set_visible_group(*browser, group);
                    return BrowserResult{};
                  });
                });
  commands.bind({"browser_sync", CommandKind::Async, {"x", "y", "width", "height", "visible"}},
                [deps](const CommandArgs& args, const Resolver& resolver) {
                  auto x = args.number("x");
                  auto y = args.number("y");
                  auto width = args.number("width");
                  auto height = args.number("height");
                  auto visible = args.boolean("visible");
                  // The chain stops at the first bad argument, so the resolver is handed at most
                  // one failure even when several are wrong. The five dereferences below are
                  // reached only when all have decoded.
                  if (!decoded(x, resolver) || !decoded(y, resolver) || !decoded(width, resolver) ||
                      !decoded(height, resolver) || !decoded(visible, resolver)) {
                    return;
                  }
                  run_building(
                      deps, resolver,
                      [browser = deps.browser, rect = PaneRect{*x, *y, *width, *height},
                       visible = *visible] { return browser_sync(*browser, rect, visible); });
                });
}

}  // namespace

// Each handler captures its own copy of deps, so the caller's need not outlive this call, and a
// bound handler keeps the tab model alive through the shared pointer.
void bind_browser_page_commands(CommandTable& commands, const BrowserDeps& deps) {
  bind_tab_commands(commands, deps);
  bind_navigation_commands(commands, deps);
}

}  // namespace tavolen::app::browser
