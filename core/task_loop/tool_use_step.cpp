/*
 * Carries one tool call from the model to its outcome. run_tool_use dispatches the call and turns
 * a finished one into a result; a call held for approval goes to obtain_approval, which refuses
 * it, parks it as a review card, or has ask_and_wait put it to the user. An approved call goes
 * back to the pipeline through run_approved. The caller's unanswered_approval flag links calls: a
 * timeout sets it, and later calls that need approval are then declined without a wait, unless
 * they are to be parked.
 */
#include "core/task_loop/tool_use_step.h"

#include <chrono>

#include "base/utf8.h"
#include "base/wall_clock.h"
#include "core/task_loop/races.h"
#include "core/task_loop/tool_results.h"
#include "core/tool_catalogue/tool_catalogue.h"
#include "core/tool_pipeline/spawn_review.h"

namespace tavolen::core::task_loop {

using nlohmann::json;
using runtime::Awaitable;
using tools::Completed;
using tools::DispatchOutcome;
using tools::Failed;
using tools::NeedsApproval;

namespace {

// Used when the setting is absent, cannot be read or is not a whole number of zero or more.
constexpr std::uint64_t kDefaultApprovalTimeoutSecs = 300;

ToolUseResult error_result(std::string text) { return ToolUseResult{std::move(text), {}, true}; }

// run_tool_use takes NeedsApproval out before it calls this, so the last line serves a call that
// was approved, executed and still came back neither completed nor failed.
ToolUseResult from_outcome(DispatchOutcome outcome) {
  if (auto* completed = std::get_if<Completed>(&outcome)) {
    auto [text, images] = split_result(std::move(completed->value));
    return ToolUseResult{std::move(text), std::move(images), false};
  }
  if (auto* failed = std::get_if<Failed>(&outcome)) return error_result(std::move(failed->message));
  return error_result("tool still gated after approval");
}

// Where a parked card's todo list goes: the agent's workspace root, and the
// space slug when that root is the space itself.
struct TodoPlace {
  std::optional<std::filesystem::path> root;
  std::optional<std::string> space_slug;
};

TodoPlace todo_place(const tool_pipeline::ToolPipeline& pipeline, const protocol::AgentId& agent) {
  const auto& workspaces = pipeline.parts().workspaces;
  if (!workspaces) return {};
  const auto state = workspaces->resolve_for(agent);
  TodoPlace place{state.origin, std::nullopt};
  // The slug is set only when the agent works in the space's own directory. An agent with another
  // root gets the root alone, and prepare_approval picks the destination name by that difference.
  if (state.space_guard && state.origin == state.space_guard->space_dir) {
    place.space_slug = state.space_guard->space_slug;
  }
  return place;
}

json path_or_null(const std::optional<std::filesystem::path>& path) {
  if (!path) return nullptr;
  // A path can hold bytes that are not UTF-8, which JSON text cannot carry, so they are converted
  // with loss.
  return base::to_lossy_utf8(path->native());
}

json text_or_null(const std::optional<std::string>& text) {
  if (!text) return nullptr;
  return *text;
}

// Whether the stop is raced here: some tools stop their own work.
bool stops_itself(std::string_view tool_name) {
  return tool_catalogue::builtin_routing(tool_name).answers_its_own_stop;
}

// An empty result means the call was stopped, and run_tool_use reports it so. Both context and
// call are held by reference and must live until the awaitable has finished.
Awaitable<std::optional<DispatchOutcome>> dispatch(const ToolUseContext& context,
                                                   const ToolCall& call, std::int64_t started_ms) {
  // A call made after the stop never starts (and claims nothing).
  if (!stops_itself(call.name) && context.cancel.is_cancelled()) co_return std::nullopt;
  auto dispatching = context.pipeline->dispatch_call(call.name, call.input, context.agent_id,
                                                     context.cancel, started_ms);
  // A tool that answers its own stop is awaited to its end even after a cancel, so that its own
  // outcome is what the model reads. The others are raced against the cancel below.
  if (stops_itself(call.name)) {
    auto outcome = co_await std::move(dispatching);
    co_return std::optional<DispatchOutcome>(std::move(outcome));
  }
  auto race = race_dispatch_with_cancel(std::move(dispatching), context.cancel);
  co_return co_await std::move(race);
}

}  // namespace

bool should_park_review_card(const ToolCall& call) {
  // An empty or non-object input has nothing to review, so it is never parked and
  // spawn_wants_review does not see it.
  if (tool_catalogue::builtin_routing(call.name).gate != tools::ToolGate::SpawnReview ||
      !call.input.is_object() || call.input.empty()) {
    return false;
  }
  return tool_pipeline::spawn_wants_review(call.input);
}

std::uint64_t headless_approval_timeout_secs(const std::optional<config::Config>& config) {
  if (!config) return kDefaultApprovalTimeoutSecs;
  // A failed read is folded into "not set", so both lead to the default.
  const auto stored = config->get("headless_approval_timeout_secs").value_or(std::nullopt);
  if (!stored) return kDefaultApprovalTimeoutSecs;
  const json& value = *stored;
  // Tested before the signed case because a value above the signed 64-bit range would not survive
  // get<std::int64_t>. A stored 0 is returned as 0, which ask_and_wait takes as no time limit; -5,
  // 30.5 and "60" all give 300.
  if (value.is_number_unsigned()) return value.get<std::uint64_t>();
  if (value.is_number_integer() && value.get<std::int64_t>() >= 0) {
    return static_cast<std::uint64_t>(value.get<std::int64_t>());
  }
  return kDefaultApprovalTimeoutSecs;
}

std::string parked_result_text(const Parked& parked) {
  std::string where = "the user's approvals list";
  // The id is named only when there is one: 7 gives "the user's approvals list as approval #7".
  if (parked.approval_id) where += " as approval #" + std::to_string(*parked.approval_id);
  return "Held for the user's review in " + where +
         ": this helper has not been spawned. Do not spawn it again; the user will approve, edit "
         "or skip it there.";
}

std::string not_run_after_park_text(std::string_view parked_tool) {
  return "Not run: the earlier `" + std::string(parked_tool) +
         "` call in this answer was held for the user's review, so the turn stopped there.";
}

// Makes a readable title from the last part of the path: my-cool_app becomes "My Cool App". A path
// that ends in a slash has an empty last part and gives "Project", as does a name made only of
// separators.
std::string todo_destination_name(const std::filesystem::path& root) {
  const std::string last = root.filename().native();
  if (last.empty() || !base::is_valid_utf8(last)) return "Project";
  std::string name;
  std::string piece;
  auto flush = [&] {
    // Repeated or leading separators give empty pieces; skipping them keeps a--b as "A B" with one
    // space.
    if (piece.empty()) return;
    // Only ASCII letters are raised. The first byte of a longer UTF-8 character is outside a to z
    // and stays as it is, so the name remains valid UTF-8.
    if (piece[0] >= 'a' && piece[0] <= 'z') piece[0] = static_cast<char>(piece[0] - 'a' + 'A');
    if (!name.empty()) name += ' ';
    name += piece;
    piece.clear();
  };
  for (char c : last) {
    if (c == '-' || c == '_') {
      flush();
    } else {
      piece += c;
    }
  }
  // The last piece has no separator after it, so it is added here.
  flush();
  return name.empty() ? "Project" : name;
}

namespace {

// What the user is asked about, worked out before asking.
struct ApprovalRequest {
  // Worked out from the call before the user is asked, and handed unchanged to execute after the
  // approval.
  std::vector<tool_pipeline::WriteTarget> targets;
  // The input the user sees, and also the input that runs when the approval brings no edits.
  json shown;
  TodoPlace todo;
};

ApprovalRequest prepare_approval(const ToolUseContext& context, const ToolCall& call, bool park) {
  ApprovalRequest request{
      context.pipeline->approved_write_targets(call.name, call.input, context.agent_id),
      park && context.draft_card ? context.draft_card(call.input) : call.input,
      {}};
  if (park) {
    request.todo = todo_place(*context.pipeline, context.agent_id);
    // Setting a member by name on a JSON value such as a string or array would throw, so only an
    // object gets the destination.
    if (request.shown.is_object() && request.todo.root) {
      request.shown["todo_destination"] =
          request.todo.space_slug ? "Scratch" : todo_destination_name(*request.todo.root);
    }
  }
  return request;
}

// The caller must have checked that the approver has a queue, as it is used here without a test.
Parked park_review_card(const ToolUseContext& context, const ToolCall& call,
                        const ApprovalRequest& request) {
  const json card = {{"toolUseId", call.id},
                     {"name", call.name},
                     {"input", request.shown},
                     {"agentId", context.agent_id.str()},
                     {"parked", true},
                     {"todoRoot", path_or_null(request.todo.root)},
                     {"todoSpaceSlug", text_or_null(request.todo.space_slug)}};
  const auto filed = context.approver.queue->submit_tool_call(card, base::wall_clock_ms());
  return Parked{filed ? std::optional<std::int64_t>(*filed) : std::nullopt};
}

// Files a headless request in the queue; its id when that worked.
std::optional<std::int64_t> queue_request(const ToolUseContext& context, const ToolCall& call,
                                          const json& shown,
                                          const std::optional<std::string>& reason) {
  // A missing queue or a failed filing gives no id but does not end the request: ask_and_wait
  // still waits on the gate.
  if (!context.approver.queue) return std::nullopt;
  const json request = {{"toolUseId", call.id},
                        {"name", call.name},
                        {"input", shown},
                        {"agentId", context.agent_id.str()},
                        {"reason", text_or_null(reason)}};
  auto filed = context.approver.queue->submit_tool_call(request, base::wall_clock_ms());
  if (!filed) return std::nullopt;
  return *filed;
}

// The result of a wait that ended without a decision to run.
ToolUseResult unanswered(const ToolUseContext& context, const ToolCall& call,
                         const ApprovalWait& wait, const std::optional<std::string>& reason,
                         std::optional<std::int64_t> queued, std::uint64_t timeout_secs,
                         bool& unanswered_approval) {
  // Reached for each wait that did not end in Approve. Only a timeout sets unanswered_approval; a
  // cancel, a closed channel and a real refusal leave later calls free to ask.
  const Approver& approver = context.approver;
  if (wait.kind == ApprovalWait::Kind::Canceled) {
    approver.gate->cancel(context.agent_id, call.id);
    return error_result("turn canceled before approval");
  }
  if (wait.kind == ApprovalWait::Kind::TimedOut) {
    approver.gate->cancel(context.agent_id, call.id);
    // The decline is recorded in the queue before it is announced, so that whoever reacts to the
    // announcement finds the request already settled.
    if (queued && approver.queue) {
      (void)approver.queue->respond(*queued, approval_queue::decision::Decline{},
                                    base::wall_clock_ms());
      approver.queue->announce(*queued);
    }
    unanswered_approval = true;
    // The number of seconds is above zero here, because ask_and_wait sets a time limit only for
    // such a value.
    return error_result(declined_text(call.name, reason,
                                      "No one answered in " + std::to_string(timeout_secs) +
                                          "s, so the request timed out and was auto-declined."));
  }
  if (wait.kind == ApprovalWait::Kind::ChannelClosed) {
    return error_result("approval channel closed");
  }
  // The kinds handled above have returned and ask_and_wait deals with Approve itself, so this
  // reads the refusal. Its reason is passed on as it stands, without the declined_text wording.
  const auto& declined = std::get<tools::approval::Decline>(*wait.decision);
  return error_result(declined.reason + write_gate_directive(call.name));
}

Awaitable<ToolUseOutcome> run_approved(const ToolUseContext& context, ToolCall call, json input,
                                       std::vector<tool_pipeline::WriteTarget> targets) {
  // The clock is read again here, so the time handed to the pipeline is that of the approved run
  // and not of the first dispatch.
  auto executing =
      context.pipeline->execute(std::move(call.name), std::move(input), context.agent_id,
                                context.cancel, base::wall_clock_ms(), std::move(targets));
  auto executed = co_await std::move(executing);
  co_return from_outcome(std::move(executed));
}

// Asks the user and waits; then runs the call or says why it did not run.
Awaitable<ToolUseOutcome> ask_and_wait(const ToolUseContext& context, std::string item_id,
                                       ToolCall call, std::optional<std::string> reason,
                                       ApprovalRequest request, bool& unanswered_approval) {
  const Approver& approver = context.approver;
  const bool headless = approver.kind == Approver::Kind::Headless;
  // Registered before the request goes out. An answer can come as soon as the user sees it, and
  // would otherwise find no one waiting.
  auto waiter = approver.gate->register_call(context.agent_id, call.id);
  std::optional<std::int64_t> queued;
  if (headless) {
    queued = queue_request(context, call, request.shown, reason);
  } else {
    runtime::Sender<protocol::TurnEvent> events = context.events;
    // item_id is moved because this is its last use; the call's fields are copied, as the call is
    // still needed to run or to word a refusal.
    auto announce = events.send(protocol::TurnEvent::ApprovalRequested{
        {std::move(item_id), call.id, context.agent_id, call.name, request.shown}});
    co_await std::move(announce);
  }

  // Zero stands for no limit, so a request that is not headless waits until it is decided,
  // cancelled or its channel closes.
  const std::uint64_t timeout_secs =
      headless ? headless_approval_timeout_secs(context.pipeline->parts().config) : 0;
  std::optional<std::chrono::steady_clock::duration> timeout;
  // The approver sets how long a second lasts: with a 10 ms second, 300 means a wait of 3 seconds,
  // while messages still say 300s.
  if (timeout_secs > 0) timeout = approver.second * static_cast<std::int64_t>(timeout_secs);
  auto waiting = await_approval_decision(std::move(waiter), context.cancel, timeout);
  ApprovalWait wait = co_await std::move(waiting);

  // Points into wait, so wait must stay alive and unchanged until the input has been taken from it
  // below.
  const auto* approved = wait.kind == ApprovalWait::Kind::Decided && wait.decision
                             ? std::get_if<tools::approval::Approve>(&*wait.decision)
                             : nullptr;
  if (!approved) {
    co_return unanswered(context, call, wait, reason, queued, timeout_secs, unanswered_approval);
  }
  // The user's edits replace the whole input. Without edits the shown input runs, which for a
  // review card is the drafted card and not the model's own input.
  json input = approved->edited_input ? *approved->edited_input : request.shown;
  auto running =
      run_approved(context, std::move(call), std::move(input), std::move(request.targets));
  co_return co_await std::move(running);
}

// What happens to a call the pipeline holds for approval, up to the wait.
Awaitable<ToolUseOutcome> obtain_approval(const ToolUseContext& context, std::string item_id,
                                          ToolCall call, std::optional<std::string> reason,
                                          bool& unanswered_approval) {
  const Approver& approver = context.approver;
  // Checked first, because everything that waits below uses the gate without testing it.
  if (approver.kind == Approver::Kind::None || !approver.gate) {
    co_return error_result("tool `" + call.name +
                           "` requires user approval, but no approver is attached");
  }
  const bool park = should_park_review_card(call);
  // Spares a headless run one full timeout for each further call once nobody has answered. A call
  // to be parked passes, since filing a card in the queue needs no wait.
  if (unanswered_approval && !park) {
    co_return error_result(declined_text(
        call.name, reason,
        "An earlier approval in this run went unanswered for " +
            std::to_string(headless_approval_timeout_secs(context.pipeline->parts().config)) +
            "s, so this one was declined without waiting. Ask the user to re-run once they're "
            "available."));
  }
  ApprovalRequest request = prepare_approval(context, call, park);
  // Parking ends here without a wait. If there is no queue, the same prepared card is put to the
  // user through ask_and_wait instead.
  if (park && approver.queue) co_return park_review_card(context, call, request);
  auto asking = ask_and_wait(context, std::move(item_id), std::move(call), std::move(reason),
                             std::move(request), unanswered_approval);
  co_return co_await std::move(asking);
}

}  // namespace

// context and unanswered_approval are references kept across every suspension, so the caller must
// keep both alive until the awaitable finishes. The call is taken by value and lives in this
// coroutine, which lets dispatch refer to it.
Awaitable<ToolUseOutcome> run_tool_use(const ToolUseContext& context, std::string item_id,
                                       ToolCall call, bool& unanswered_approval) {
  auto dispatching = dispatch(context, call, base::wall_clock_ms());
  auto dispatched = co_await std::move(dispatching);
  // The name is still there to use, since dispatch only borrowed the call.
  if (!dispatched) co_return error_result("`" + call.name + "` stopped by user");
  auto* needs = std::get_if<NeedsApproval>(&*dispatched);
  if (!needs) co_return from_outcome(std::move(*dispatched));
  // needs points into dispatched, so its reason is moved out while that outcome is still held
  // here.
  auto approval = obtain_approval(context, std::move(item_id), std::move(call),
                                  std::move(needs->reason), unanswered_approval);
  co_return co_await std::move(approval);
}

}  // namespace tavolen::core::task_loop
