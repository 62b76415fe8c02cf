#pragma once

#include <cstdint>
#include <filesystem>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <vector>

#include "core/tools/egress_gate.h"
#include "core/tools/tool_effect.h"
#include "core/tools/tool_result.h"
#include "runtime/executor.h"
#include "runtime/oneshot.h"

namespace tavolen::core::tools {

// One tool's implementation, as the dispatcher runs it. Handlers are owned by
// the dispatcher's registry and called from several tasks at once, so every
// operation must be safe to run concurrently.
class ToolHandler {
 public:
  virtual ~ToolHandler() = default;

  // The tool's fixed effect class.
  virtual ToolEffect effect() const = 0;

  // When present, results may be served from the tool cache and are kept
  // there for this many seconds; when absent the tool is never cached.
  virtual std::optional<std::uint64_t> cacheable() const { return std::nullopt; }

  // Why a call must be refused before the user is asked to approve it, when
  // its arguments alone tell (an address a network tool would refuse to
  // connect to, a proposal that leaves out what its card must name); none
  // otherwise. Looks nothing up on the network.
  virtual std::optional<std::string> refusal_before_approval(const nlohmann::json& /*args*/) const {
    return std::nullopt;
  }

  // True for a tool that never runs unasked: the dispatcher answers each of
  // its calls with a request for the user's approval (or with its refusal
  // before approval), and only an approved call runs it.
  virtual bool always_asks() const { return false; }

  // The places in the file system (folders or files) a call would create,
  // change, move or record into, found as `call` would find them now; the
  // dispatcher holds them against the calling agent's reach (WriteReach)
  // before the call is asked for or run. Arguments the call would refuse
  // give the folder the tool writes under. None for a tool that writes no
  // place (the default).
  virtual std::vector<std::filesystem::path> places_written(const nlohmann::json& /*args*/) const {
    return {};
  }

  // Runs the tool on its arguments, on the calling thread.
  virtual ToolResult call(const nlohmann::json& args) const = 0;

  // A tool whose answer waits on another party (a code-mode cell's run)
  // hands back that wait, which parks its coroutine instead of holding a
  // thread; the tool pipeline awaits it in place of `call`. None for tools
  // that answer on the calling thread.
  virtual std::optional<runtime::Awaitable<ToolResult>> call_awaiting(
      const nlohmann::json& /*args*/) const {
    return std::nullopt;
  }

  // Runs a network tool with the gate it consults before every redirect.
  // Tools without a network of their own run `call` and ignore the gate.
  virtual ToolResult call_egress(const nlohmann::json& args, const EgressGate& gate) const;

  // Starts the egress call and hands back where its result will arrive, so
  // the wait can be cancelled. Unless a tool works elsewhere, the result is
  // `call`'s, already sent. A receiver whose sender is dropped unsent sees
  // the channel closed. `home` is the executor of the task that waits: a
  // tool that works on a thread of its own counts it against that runtime,
  // which then outlives the work even when the wait is given up.
  virtual runtime::OneshotReceiver<ToolResult> begin_egress(const nlohmann::json& args,
                                                            EgressGate gate,
                                                            const runtime::Executor& home) const;
};

}  // namespace tavolen::core::tools
