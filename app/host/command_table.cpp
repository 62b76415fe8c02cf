/*
 * Keeps commands in two vectors that share an index, descriptions in one and handlers in the
 * other, and runs an invocation by finding the name and calling the handler at the same position.
 * Asynchronous work goes through a detached coroutine that turns its result into the resolver's
 * answer.
 */
#include "app/host/command_table.h"

#include <algorithm>
#include <cassert>
#include <utility>

#include "runtime/task.h"

namespace tavolen::app {

namespace {

// Both parameters are taken by value, so the coroutine still owns them after answer_async has
// returned.
runtime::Awaitable<void> answer_when_done(runtime::Awaitable<CommandResult> work,
                                          Resolver resolver) {
  auto result = co_await std::move(work);
  if (result) {
    resolver.resolve(std::move(*result));
  } else {
    resolver.reject(result.error());
  }
}

}  // namespace

void CommandTable::bind(CommandInfo info, Handler handler) {
  assert(find(info.name) == nullptr && "a command is bound once");
  infos_.push_back(std::move(info));
  handlers_.push_back(std::move(handler));
}

const CommandInfo* CommandTable::find(std::string_view name) const {
  const auto found = std::ranges::find(infos_, name, &CommandInfo::name);
  return found == infos_.end() ? nullptr : &*found;
}

bool CommandTable::dispatch(std::string_view name, const nlohmann::json& args,
                            const Resolver& resolver) const {
  const CommandInfo* info = find(name);
  if (info == nullptr) return false;
  // infos_ is contiguous, so the distance from its first element is the index: the second command
  // bound gives 1 and picks handlers_[1].
  const auto index = static_cast<std::size_t>(info - infos_.data());
  handlers_[index](CommandArgs(info->name, args), resolver);
  return true;
}

void answer_async(const runtime::Executor& executor, const Resolver& resolver,
                  runtime::Awaitable<CommandResult> work) {
  runtime::spawn(executor, answer_when_done(std::move(work), resolver)).detach();
}

}  // namespace tavolen::app
