/*
 * Runs each thread's chat as one coroutine that takes operations from a mailbox and turns them
 * into model turns, one at a time. send_to_chat_root finds or starts that coroutine and queues an
 * operation. ChatActor::run picks it up, gathers the agent messages already waiting and describes
 * the work as a TurnPlan, for a user turn or a continuation. Both kinds go through run_turn, which
 * gives the turn runner its hooks and tidies up afterwards. The turn registry counts operations
 * from before they are sent until their turn has ended, and wind_down_turns polls it for idleness
 * at exit.
 */
#include "core/chat/chat_actor.h"

#include <fmt/format.h>

#include <utility>
#include <vector>

#include "base/log.h"
#include "core/chat/thread_title.h"
#include "core/tool_catalogue/tool_catalogue.h"
#include "core/turn_machinery/episodic_exchange.h"
#include "core/turn_machinery/service_turn.h"
#include "core/turn_runner/turn_runner.h"
#include "core/turns/turn_relay.h"
#include "protocol/ids.h"
#include "runtime/mpsc.h"
#include "runtime/sleep.h"
#include "runtime/task.h"
#include "runtime/uuid_v7.h"

namespace tavolen::core::chat {

namespace {

using protocol::TurnEvent;
using runtime::Awaitable;
using turns::AgentOp;
namespace agent_op = turns::agent_op;
using Item = rollout::RolloutItem;

// Keeps a thread in the machinery's in-flight set while it lives.
class InflightGuard {
 public:
  InflightGuard(const turn_machinery::TurnMachinery& machinery, protocol::ThreadId thread_id)
      : machinery_(machinery), thread_id_(std::move(thread_id)) {
    auto& notices = machinery_.thread_notices();
    std::lock_guard lock(notices.mutex);
    notices.turn_started(thread_id_);
  }
  // A copy would report the end of the same turn twice.
  InflightGuard(const InflightGuard&) = delete;
  InflightGuard& operator=(const InflightGuard&) = delete;
  ~InflightGuard() {
    auto& notices = machinery_.thread_notices();
    std::lock_guard lock(notices.mutex);
    notices.turn_ended(thread_id_);
  }

 private:
  // A plain reference, so the machinery must outlive the guard; in run_turn the shared handle in
  // `reads` sees to that.
  const turn_machinery::TurnMachinery& machinery_;
  protocol::ThreadId thread_id_;
};

// What a chat root's turn reads beside the machinery, borrowed for one
// operation of the actor: whether the thread has a title, the space of a
// continuation, whether headless approvals can wait, and the browser tabs
// and terminals a user turn's agent lets go of.
struct TurnReads {
  // The one handle borrow() guarantees; the others may be null and are tested before use.
  std::shared_ptr<turn_machinery::TurnMachinery> machinery;
  std::shared_ptr<threads::ThreadStore> threads;
  std::shared_ptr<memory::SqliteMemoryStore> memory;
  std::shared_ptr<approval_queue::ApprovalQueue> approvals;
  std::shared_ptr<resources::SharedResourceRegistry> resources;
};

// One turn as the actor runs it.
struct TurnPlan {
  std::string turn_id;
  runtime::CancellationToken token;
  std::optional<std::string> user_text;  // recorded; none for a continuation
  std::string input;                     // what the model reads as the turn's message
  std::optional<std::string> space;
  std::optional<std::string> task_goal_path;
  // When false the prompt gets a null tool list, whatever the other fields say.
  bool tools_allowed = true;
  task_loop::ApprovalMode approval = task_loop::ApprovalMode::kNone;
  bool user_turn = true;
  // A user's first words in an untitled thread get a title.
  bool titles_thread = false;
};

// Takes every agent message already queued; the first operation of another
// kind is set aside for after this turn.
std::vector<agent_op::AgentMessage> drain_actor_messages(runtime::Receiver<AgentOp>& mailbox,
                                                         std::optional<AgentOp>& carried) {
  std::vector<agent_op::AgentMessage> batch;
  // With A1, A2, U, A3 queued (A for agent messages, U for a user message), the batch becomes A1
  // and A2, U is carried, and A3 stays in the mailbox. Filling `carried` is what ends the loop, so
  // at most one operation is ever set aside.
  while (!carried) {
    // try_recv does not wait, so a turn starts with what has already arrived.
    auto next = mailbox.try_recv();
    if (!next) break;
    if (auto* message = std::get_if<agent_op::AgentMessage>(&*next)) {
      batch.push_back(std::move(*message));
    } else {
      carried = std::move(next);
    }
  }
  return batch;
}

// A name that is not a built-in tool counts as not editing goals, so such tools drop out of a
// goal-editing turn.
bool edits_task_goals(std::string_view tool_name) {
  const tools::ToolSpec* spec = tool_catalogue::find_builtin_tool(tool_name);
  return spec != nullptr && spec->edits_task_goals;
}

// Gives null when tools are barred, the shared list itself for an ordinary turn, and a new
// filtered list while goals are edited; the shared list is never changed.
model_client::SharedToolDefs turn_tools(model_client::SharedToolDefs available,
                                        const TurnPlan& plan) {
  if (!plan.tools_allowed || !available) return nullptr;
  if (!plan.task_goal_path) return available;
  std::vector<model_client::ToolDef> tools;
  for (const auto& tool : *available) {
    if (edits_task_goals(tool.name)) tools.push_back(tool);
  }
  return std::make_shared<const std::vector<model_client::ToolDef>>(std::move(tools));
}

// The prompt of a chat-root turn: the title of a user's first words starts
// first, then the context, with the thread's topic page, and the tools the
// plan allows.
Awaitable<std::optional<task_loop::TurnPrompt>> chat_prompt(
    std::shared_ptr<turn_machinery::TurnMachinery> machinery,
    std::shared_ptr<threads::ThreadStore> threads, std::vector<Item> history, const TurnPlan& plan,
    protocol::AgentId agent_id, protocol::ThreadId thread_id) {
  // Titling is spawned as a detached task, so the prompt does not wait for the title. A
  // continuation has no user text and never gets here.
  if (plan.user_turn && plan.user_text && plan.titles_thread) {
    const runtime::Executor title_executor = co_await boost::asio::this_coro::executor;
    start_thread_title(title_executor, machinery, threads, thread_id, *plan.user_text);
  }
  auto building =
      turn_machinery::service_turn_prompt(machinery, std::move(history), plan.input,
                                          std::move(agent_id), std::nullopt, thread_id, thread_id);
  task_loop::TurnPrompt prompt = co_await std::move(building);
  // Narrowed after the prompt is built, because the builder supplies the full list and knows
  // nothing of the plan's limits.
  prompt.tools = turn_tools(std::move(prompt.tools), plan);
  co_return prompt;
}

// Tells the client that holds a user turn's id why the turn could not start,
// then ends the turn as every turn ends, rather than leave it waiting.
void publish_unstarted_turn(const turn_machinery::TurnMachinery& machinery,
                            const protocol::TurnId& turn, const protocol::ThreadId& thread,
                            const protocol::AgentId& agent, const Error& error) {
  machinery.publish(
      turns::turn_event_notification(turn, thread, agent, TurnEvent::Error{error.own_text()}));
  machinery.publish(turns::turn_event_notification(turn, thread, agent, TurnEvent::Completed{}));
}

// The two ids are references to the actor's members. They stay valid because the actor awaits this
// coroutine to its end before doing anything else.
Awaitable<void> run_turn(TurnReads reads, const protocol::AgentId& agent_id,
                         const protocol::ThreadId& thread_id, TurnPlan plan) {
  const auto& machinery = reads.machinery;
  auto& registry = *machinery->turns();
  const protocol::TurnId turn_id(plan.turn_id);
  // Empty until the `opened` hook runs, so a turn that fails before opening is never marked as in
  // flight.
  std::unique_ptr<InflightGuard> guard;
  task_loop::TurnSpec spec{turn_id,        thread_id,     agent_id,    plan.token,
                           plan.user_text, plan.approval, std::nullopt};
  // The hooks capture locals and parameters by reference, which holds only while this frame is
  // suspended on the runner; they must not be kept beyond that await.
  turn_runner::TurnHooks hooks;
  hooks.opened = [&] { guard = std::make_unique<InflightGuard>(*machinery, thread_id); };
  hooks.prompt = [&](std::vector<Item> history) {
    return chat_prompt(machinery, reads.threads, std::move(history), plan, agent_id, thread_id);
  };
  hooks.finished = [&](const std::string& text) {
    turn_machinery::record_episodic_exchange(*machinery, thread_id, plan.user_text, text,
                                             plan.space);
  };
  hooks.publish = [&](const jsonrpc::JsonRpcNotification& note) { machinery->publish(note); };
  auto running = turn_runner::run_turn(turn_machinery::turn_parts(*machinery), std::move(spec),
                                       std::move(hooks));
  auto ran = co_await std::move(running);

  // Done before the outcome is looked at, so that a failed turn gives up its token as well.
  registry.unregister_token(plan.turn_id);
  if (!ran) {
    if (plan.user_turn) {
      publish_unstarted_turn(*machinery, turn_id, thread_id, agent_id, ran.error());
    } else {
      base::log().warn(
          "chat-root continuation: resume failed; dropping the proactive update (authoritative "
          "result remains in agent_runs) thread={} error={}",
          thread_id, ran.error().to_string());
    }
    // Leaving here skips the settling and releasing below. If the turn had opened, the guard still
    // ends it as the frame is destroyed.
    co_return;
  }
  // Ended by hand, because a guard left to its destructor would keep the thread in flight while
  // its pending notices are settled.
  guard.reset();
  turn_machinery::settle_pending_notices(*machinery, thread_id);
  // A continuation leaves the agent's tabs and terminals alone; they are let go only after a user
  // turn that ran.
  if (plan.user_turn && reads.resources) {
    reads.resources->with([&agent_id](resources::ResourceRegistry& resources) {
      resources.forget_browser_tabs_owned_by(agent_id);
      resources.forget_terminals_owned_by(agent_id);
    });
  }
}

// Version 7 UUIDs begin with a timestamp, so ids with the same prefix sort roughly by creation
// time.
std::string new_turn_id(std::string_view prefix) {
  return std::string(prefix) + runtime::new_uuid_v7().hyphenated();
}

// Counts operations as carried out once their turn has ended.
class OpsDone {
 public:
  OpsDone(turns::TurnRegistry& registry, std::size_t count) : registry_(registry), count_(count) {}
  OpsDone(const OpsDone&) = delete;
  OpsDone& operator=(const OpsDone&) = delete;
  // As a destructor it also runs when the turn throws, so the count comes down on every way out.
  ~OpsDone() {
    for (std::size_t i = 0; i < count_; ++i) registry_.op_done();
  }

 private:
  turns::TurnRegistry& registry_;
  std::size_t count_;
};

// Owns the receiving end of one thread's mailbox. The next operation waits until the turn of the
// current one has been awaited, which keeps two turns of this actor from overlapping.
class ChatActor {
 public:
  ChatActor(const ChatDeps& chat, protocol::AgentId agent_id, protocol::ThreadId thread_id,
            runtime::Receiver<AgentOp> mailbox)
      : machinery_(chat.machinery),
        threads_(chat.threads),
        memory_(chat.memory),
        approvals_(chat.approvals),
        resources_(chat.resources),
        titling_(chat.titling),
        agent_id_(std::move(agent_id)),
        thread_id_(std::move(thread_id)),
        mailbox_(std::move(mailbox)) {}

  Awaitable<void> run() {
    for (;;) {
      // The operation set aside goes first, as it arrived before anything still in the mailbox.
      std::optional<AgentOp> op = std::exchange(carried_, std::nullopt);
      if (!op) {
        auto next = mailbox_.recv();
        op = co_await std::move(next);
      }
      if (!op) break;
      // Held until the operation is counted done, after its turn.
      const auto reads = borrow();
      if (!reads) break;
      auto batch = drain_actor_messages(mailbox_, carried_);
      // One for the operation itself and one for each drained message: a user message with two
      // agent messages counts 3. Declared after `reads`, so it is destroyed first, while the
      // registry it refers to is still alive.
      const OpsDone done(*reads->machinery->turns(), 1 + batch.size());
      if (auto* user = std::get_if<agent_op::UserMessage>(&*op)) {
        // A word from the user breaks the run of continuations, which gives the following ones
        // their tools back.
        continuations_ = 0;
        auto turn = user_turn(*reads, std::move(*user), std::move(batch));
        co_await std::move(turn);
      } else if (auto* message = std::get_if<agent_op::AgentMessage>(&*op)) {
        // Taken from the mailbox before the batch was drained, so it goes in front to keep the
        // order of arrival.
        batch.insert(batch.begin(), std::move(*message));
        auto turn = continuation(*reads, std::move(batch));
        co_await std::move(turn);
      } else if (!batch.empty()) {
        // A chat root takes no dispatches or interrupts; the messages drained
        // with one still get their continuation.
        auto turn = continuation(*reads, std::move(batch));
        co_await std::move(turn);
      }
    }
    // With the mailbox gone, a later send_to_chat_root starts a new actor instead of queueing to
    // one that has stopped.
    if (auto machinery = machinery_.lock()) machinery->turns()->remove_mailbox(agent_id_);
  }

 private:
  // What an operation reads, while the machinery lives.
  std::optional<TurnReads> borrow() const {
    auto machinery = machinery_.lock();
    if (!machinery) return std::nullopt;
    return TurnReads{std::move(machinery), threads_.lock(), memory_.lock(), approvals_.lock(),
                     resources_.lock()};
  }

  Awaitable<void> user_turn(TurnReads reads, agent_op::UserMessage message,
                            std::vector<agent_op::AgentMessage> batch) {
    TurnPlan plan;
    plan.turn_id = message.turn_id;
    plan.token = message.token;
    // Kept apart from `input`, so the record holds only the user's own words and not the notes put
    // before them.
    plan.user_text = message.text;
    plan.input = message.text;
    if (auto rendered = turns::render_actor_messages(batch)) {
      plan.input = *rendered + "\n\n" + plan.input;
    }
    // Each step puts its text in front, so the last one added is read first: goal note, then agent
    // messages, then the user's words.
    if (message.task_goal_path) {
      plan.input = task_goal_note(*message.task_goal_path) + "\n\n" + plan.input;
    }
    plan.space = message.space_slug;
    plan.task_goal_path = message.task_goal_path;
    plan.approval = task_loop::ApprovalMode::kInteractive;
    // Read anew for every user turn, so flipping the switch takes effect from the next one. A
    // missing switch means off.
    plan.titles_thread = titling_ && titling_->on();
    auto running = run_turn(std::move(reads), agent_id_, thread_id_, std::move(plan));
    co_await std::move(running);
  }

  // Both callers pass at least one message.
  Awaitable<void> continuation(TurnReads reads, std::vector<agent_op::AgentMessage> batch) {
    ++continuations_;
    TurnPlan plan;
    plan.user_turn = false;
    // The count was raised just above, so with a cap of 9 the first eight continuations in a row
    // keep their tools, and the ninth and later ones run without until a user message resets it.
    if (continuations_ >= kContinuationToolCap) {
      base::log().warn(
          "chat-root hit its consecutive-continuation cap; degrading to a tool-less continuation "
          "to break a possible spawn\u2192result loop");
      plan.tools_allowed = false;
    }
    // The space is optional: without a memory store, or when the lookup fails, the turn goes ahead
    // with none.
    if (reads.memory) {
      auto space = reads.memory->latest_episodic_space(thread_id_);
      if (space) {
        plan.space = *space;
      } else {
        base::log().warn("continuation space lookup failed; filing it global error={}",
                         space.error().to_string());
      }
    }
    std::string bodies;
    for (const auto& message : batch) {
      if (!bodies.empty()) bodies += "\n\n";
      bodies += message.body;
    }
    plan.input = continuation_prompt(bodies, batch.size());
    plan.turn_id = new_turn_id("turn_srv_");
    // A user turn arrives with its id and token, while a continuation makes its own and must
    // register them here. run_turn removes them by the same id.
    reads.machinery->turns()->register_token(plan.turn_id, plan.token);
    // Must be settled before `reads` is moved into run_turn below.
    plan.approval =
        reads.approvals ? task_loop::ApprovalMode::kHeadless : task_loop::ApprovalMode::kNone;
    auto running = run_turn(std::move(reads), agent_id_, thread_id_, std::move(plan));
    co_await std::move(running);
  }

  // Held weakly, as a detached task keeps no part of the core alive; each
  // operation borrows them while the machinery, which holds them too, lives.
  std::weak_ptr<turn_machinery::TurnMachinery> machinery_;
  std::weak_ptr<threads::ThreadStore> threads_;
  std::weak_ptr<memory::SqliteMemoryStore> memory_;
  std::weak_ptr<approval_queue::ApprovalQueue> approvals_;
  std::weak_ptr<resources::SharedResourceRegistry> resources_;
  // Held strongly, unlike the rest: it is only a flag and keeps no other component alive.
  std::shared_ptr<const AutoTitling> titling_;
  protocol::AgentId agent_id_;
  protocol::ThreadId thread_id_;
  runtime::Receiver<AgentOp> mailbox_;
  std::optional<AgentOp> carried_;
  unsigned continuations_ = 0;
};

// Takes the actor by value so that this coroutine's frame owns it. run() works through `this`, and
// would be left with a dangling pointer if it were spawned on a temporary actor.
Awaitable<void> run_chat_actor(ChatActor actor) {
  auto running = actor.run();
  co_await std::move(running);
}

}  // namespace

// Depends on the thread id alone, so every send for a thread looks up the same mailbox.
protocol::AgentId chat_root_id(const protocol::ThreadId& thread_id) {
  return protocol::AgentId::root_for_thread(thread_id);
}

// The words only instruct the model; the matching limit on its tools is applied by turn_tools when
// the plan has a goal path.
std::string task_goal_note(const std::string& path) {
  return fmt::format(
      "TASK GOAL EDITING MODE\nThe user is iterating on Tavolen Notes for the existing task at "
      "`{}`. Read that exact file, then update only its `## Goals` section in place. Treat the "
      "user's message as feedback on those goals. Do not create or propose another task, spawn "
      "or delegate work, execute the task, browse, run shell commands, or modify any other file. "
      "Keep the task frontmatter and every non-Goals section unchanged. Use `fs_read` and "
      "`apply_patch` only. Reply briefly with what changed.",
      path);
}

// A count of 2 yields "background agents" and "outcomes"; a count of 1 keeps both singular.
std::string continuation_prompt(const std::string& bodies, std::size_t count) {
  const std::string plural = count > 1 ? "s" : "";
  return fmt::format(
      "{}\n\nProactively let the user know what happened with the background agent{} above, "
      "concisely and in your own voice. Lead with the outcome{}; if any failed, say so plainly. "
      "This is an unprompted update, so don't end with a question.",
      bodies, plural, plural);
}

Awaitable<void> send_to_chat_root(ChatDeps chat, protocol::ThreadId thread_id, AgentOp op) {
  const auto& machinery = chat.machinery;
  auto& registry = *machinery->turns();
  const protocol::AgentId agent(chat_root_id(thread_id));
  auto mailbox = registry.mailbox(agent);
  if (!mailbox) {
    const runtime::Executor executor = co_await boost::asio::this_coro::executor;
    auto [sender, receiver] = turns::new_mailbox(executor);
    // If the mailbox is refused, no actor is started for this pair, and the lookup below fetches
    // whichever mailbox is registered.
    if (registry.add_mailbox(agent, sender)) {
      auto actor = run_chat_actor(ChatActor(chat, agent, thread_id, std::move(receiver)));
      runtime::spawn(executor, std::move(actor)).detach();
    }
    mailbox = registry.mailbox(agent);
  }
  if (!mailbox) co_return;
  // Counted before sending, since the actor may finish the operation before this coroutine
  // resumes; counting later could let op_done come first.
  registry.op_queued();
  auto sending = mailbox->send(std::move(op));
  const bool sent = co_await std::move(sending);
  // An operation that was not delivered never reaches OpsDone, so its count is taken back here.
  if (!sent) registry.op_done();
}

runtime::Awaitable<void> wind_down_turns(ChatDeps chat, std::chrono::steady_clock::duration grace) {
  const auto& registry = chat.machinery->turns();
  if (registry) {
    const auto deadline = std::chrono::steady_clock::now() + grace;
    // Checks every 5 ms and returns to the caller's work at once when the registry is already
    // idle. The steady clock keeps the limit unaffected by changes to the wall clock.
    while (!registry->idle() && std::chrono::steady_clock::now() < deadline) {
      auto pause = runtime::sleep_for(std::chrono::milliseconds(5));
      co_await std::move(pause);
    }
    if (!registry->idle()) {
      registry->cancel_all();
      // A fresh deadline: with a grace of 2 s, the two waits together can take about 4 s.
      const auto stop_deadline = std::chrono::steady_clock::now() + grace;
      while (!registry->idle() && std::chrono::steady_clock::now() < stop_deadline) {
        auto pause = runtime::sleep_for(std::chrono::milliseconds(5));
        co_await std::move(pause);
      }
    }
  }
  // Comes last because turns may write until they end; this wait has no time limit of its own
  // here.
  if (chat.threads) {
    auto writing = chat.threads->wait_for_writers();
    co_await std::move(writing);
  }
}

}  // namespace tavolen::core::chat
