#pragma once

#include <expected>
#include <functional>
#include <nlohmann/json.hpp>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "app/host/command_args.h"
#include "app/host/resolver.h"
#include "base/error.h"
#include "runtime/executor.h"

namespace tavolen::app {

// What an asynchronous command answers: the value, or the error whose
// display text rejects the invocation.
using CommandResult = std::expected<nlohmann::json, base::Error>;

enum class CommandKind {
  Sync,   // runs inside the dispatch, on the thread that delivers invocations
  Async,  // runs as a task on the runtime and answers when it ends
};

struct CommandInfo {
  std::string name;
  CommandKind kind;
  // The argument keys the command reads, in order.
  std::vector<std::string> args;
};

// The page's commands to the shell, each bound once by the feature that
// serves it, in the manner of the core's method table:
//
//   commands.bind({"terminal_close", CommandKind::Sync, {"id"}},
//                 [deps](const CommandArgs& args, const Resolver& resolver) {...});
//
// A handler decodes its arguments (rejecting with the invalid-arguments
// text before it does anything) and answers through the resolver, at once
// or later. The handlers are kept by the table, so whatever they refer to
// must outlive it.
class CommandTable {
 public:
  using Handler = std::function<void(const CommandArgs&, const Resolver&)>;

  // Binds a command; binding a name twice is a fault.
  void bind(CommandInfo info, Handler handler);

  // The commands in the order they were bound.
  std::span<const CommandInfo> commands() const { return infos_; }

  // The command of that exact name (case and all), or null.
  const CommandInfo* find(std::string_view name) const;

  // Runs one invocation through its handler. False when no command of that
  // name is bound; the caller then rejects with "Command <name> not found".
  bool dispatch(std::string_view name, const nlohmann::json& args, const Resolver& resolver) const;

 private:
  std::vector<CommandInfo> infos_;
  std::vector<Handler> handlers_;
};

// Rejects with the decoding error when there is one; true when the value
// was decoded.
template <class T>
bool decoded(const std::expected<T, base::Error>& value, const Resolver& resolver) {
  if (!value) resolver.reject(value.error());
  return value.has_value();
}

// Runs `work` as a detached task on `executor` and answers the invocation
// with its result.
void answer_async(const runtime::Executor& executor, const Resolver& resolver,
                  runtime::Awaitable<CommandResult> work);

}  // namespace tavolen::app
