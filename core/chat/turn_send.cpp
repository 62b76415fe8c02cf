/*
 * Takes a user message from request to running turn: pick the thread, register a cancellation
 * token under a new turn id, answer the request, then pass the message to the thread's chat root.
 * A message that names a thread goes straight there; others are routed by the live segment, with
 * an optional classifier that may move a would-be new conversation into an earlier topic. Both
 * paths write the live segment key in the app state, which is how a later message without a thread
 * can continue this one. The answer is awaited before delivery starts, which keeps it ahead of the
 * turn's events.
 */
#include "core/chat/turn_send.h"

#include <fmt/format.h>

#include <boost/asio/experimental/awaitable_operators.hpp>
#include <utility>

#include "base/log.h"
#include "base/wall_clock.h"
#include "core/chat/chat_actor.h"
#include "core/chat/route.h"
#include "core/chat/topic_classifier.h"
#include "core/chat/turn_intake.h"
#include "core/server/method_answers.h"
#include "core/server/method_table.h"
#include "core/threads/live_segment.h"
#include "core/turn_machinery/episodic_exchange.h"
#include "protocol/threads/turn_params.h"
#include "protocol/threads/turn_results.h"
#include "runtime/sleep.h"
#include "runtime/task.h"
#include "runtime/uuid_v7.h"

namespace tavolen::core::chat {

namespace {

using jsonrpc::JsonRpcErrorObject;
using runtime::Awaitable;

constexpr std::string_view kAgentThreadRefusal =
    "turn/send with a threadId targets a conversation thread, not an agent thread \u2014 use "
    "agent/redirect";

// The routing outcome as it is answered, logged and used for the topic books. While routing is
// under way thread_id may be a default value; it is filled in before the struct leaves
// route_message.
struct Routed {
  std::string kind;
  std::optional<std::int64_t> gap_ms;
  std::vector<std::string> evidence;
  protocol::ThreadId thread_id;
};

server::RequestResult answer(const std::string& turn_id, const Routed& routed) {
  return protocol::to_json(protocol::TurnSendResponse{
      turn_id, routed.thread_id.str(),
      protocol::TurnRouting{routed.kind, routed.gap_ms, routed.evidence}});
}

// The notices are read under their own mutex. The result is a snapshot: the lock is gone on
// return, so the thread's state may change right after.
bool thread_in_flight(const turn_machinery::TurnMachinery& machinery,
                      const protocol::ThreadId& thread_id) {
  auto& notices = machinery.thread_notices();
  std::lock_guard lock(notices.mutex);
  return notices.in_flight(thread_id);
}

// The classifier's answer, or nothing when it did not answer in time.
Awaitable<std::optional<TopicChoice>> classify_within(ChatDeps chat, std::string text) {
  using namespace boost::asio::experimental::awaitable_operators;
  const auto budget = chat.machinery->turns()->classify_budget();
  const runtime::Executor executor = co_await boost::asio::this_coro::executor;
  // The classifier runs as a spawned task and the race is between its join and the timer. Index 0
  // of the winner is the join, index 1 the timer, and the timeout branch aborts the task
  // explicitly.
  auto classifying = classify_topic(chat, std::move(text));
  runtime::Task<std::optional<TopicChoice>> task = runtime::spawn(executor, std::move(classifying));
  auto joined = task.join();
  auto expiry = runtime::sleep_for(budget);
  auto first = std::move(joined) || std::move(expiry);
  auto winner = co_await std::move(first);
  if (winner.index() == 1) {
    task.abort();
    base::log().warn("router classify timed out; routing new timeout_ms={}",
                     std::chrono::duration_cast<std::chrono::milliseconds>(budget).count());
    co_return std::nullopt;
  }
  auto& result = std::get<0>(winner);
  // A failed join counts as no choice, the same as a classifier that finished without picking a
  // topic; in both cases the message stays routed as new.
  if (!result) co_return std::nullopt;
  co_return std::move(*result);
}

Awaitable<std::expected<protocol::ThreadId, Error>> new_thread(
    threads::ThreadStore& threads, std::optional<std::string> title,
    std::optional<protocol::ThreadId> fork_of) {
  auto creating = threads.create_thread(std::move(title), std::move(fork_of), "app");
  auto created = co_await std::move(creating);
  if (!created) co_return std::unexpected(std::move(created).error());
  co_return created->thread_id;
}

// The thread of a recognised topic: its live thread while that is recent
// and not archived, else a new one forked from the topic's latest thread.
Awaitable<std::expected<protocol::ThreadId, Error>> topic_thread(const ChatDeps& chat,
                                                                 const TopicChoice& choice,
                                                                 std::int64_t now_ms) {
  const auto& topics = *chat.topics;
  auto live = topics.select_live_topic_thread(choice.id);
  if (!live) co_return std::unexpected(std::move(live).error());
  const auto& live_form = *live;
  // The stored id is text; if it does not have the form of a thread id, the topic is treated as
  // having no live thread and a fork is made.
  const auto live_thread = live_form ? protocol::thread_id_of_form(live_form->str()) : std::nullopt;
  if (live_thread) {
    auto archived = chat.machinery->stores().sessions.is_archived(*live_thread);
    auto updated = chat.threads->updated_at_of(*live_thread);
    if (!archived) co_return std::unexpected(std::move(archived).error());
    if (!updated) co_return std::unexpected(std::move(updated).error());
    const auto& updated_at = *updated;
    // The limit is inclusive: a thread last updated exactly 1'209'600'000 ms ago (14 x 86'400'000)
    // is reused, one millisecond more leads to a fork. A thread without an update time is not
    // reused.
    if (!*archived && updated_at && now_ms - *updated_at <= kTopicThreadReuseMs) {
      co_return *live_thread;
    }
  }
  auto topic = topics.select_topic_by_id(choice.id);
  if (!topic) co_return std::unexpected(std::move(topic).error());
  // Used when the topic row is gone or its title is empty.
  std::string title = "Continued conversation";
  if (const auto& row = *topic; row && !row->title.empty()) title = row->title;
  auto threads = topics.select_topic_thread_ids(choice.id);
  if (!threads) co_return std::unexpected(std::move(threads).error());
  std::optional<protocol::ThreadId> fork_of;
  // Relies on the store listing the latest thread last. With an empty list, or an id that does not
  // parse, the new thread has no fork source.
  if (!threads->empty()) fork_of = protocol::thread_id_of_form(threads->back().str());
  auto creating = new_thread(*chat.threads, std::move(title), std::move(fork_of));
  auto made = co_await std::move(creating);
  if (!made) co_return made;
  // The topic's old live marks are cleared before the new thread is attached as live; in the
  // reverse order the clearing would take the new mark away too.
  auto cleared = topics.clear_live_segments_of_topic(choice.id);
  if (!cleared) co_return std::unexpected(std::move(cleared).error());
  auto attached = topics.upsert_topic_segment(choice.id, *made, true);
  if (!attached) co_return std::unexpected(std::move(attached).error());
  co_return made;
}

// Files the turn under its topic; every failure is dropped.
void keep_topic_books(const std::shared_ptr<topics::TopicStore>& topics, const Routed& routed,
                      const std::optional<TopicChoice>& choice, std::string_view text) {
  if (!topics) return;
  std::optional<std::int64_t> topic_id;
  // A classifier's choice names the topic directly and topic_thread has attached the thread
  // already, so just the dirty mark and the recall count remain to be done.
  if (choice) {
    topic_id = choice->id;
  } else if (routed.kind == "new") {
    const auto title = provisional_topic_title(text);
    // An active topic with the same title is reused, so two new conversations opening with the
    // same line share one topic. A failed lookup counts as not found and leads to an insert.
    topic_id = topics->select_active_topic_by_title(title).value_or(std::nullopt);
    if (!topic_id) {
      auto inserted = topics->insert_topic_row(title);
      if (!inserted) return;
      topic_id = *inserted;
    }
    auto attached = topics->upsert_topic_segment(*topic_id, routed.thread_id, true);
    if (!attached) {
      base::log().warn("provisional topic attach failed error={}", attached.error().to_string());
      return;
    }
  } else if (routed.kind == "continue") {
    // A continued thread may belong to no topic; then nothing is marked.
    topic_id = topics->select_topic_of_thread(routed.thread_id).value_or(std::nullopt);
  }
  if (!topic_id) return;
  (void)topics->mark_topic_dirty(*topic_id);
  (void)topics->bump_topic_recall(*topic_id);
}

// The id and token of one turn. The token is registered under the id and also travels in the
// delivered message, which ties "turn/cancel" to the turn's work.
struct Prepared {
  std::string turn_id;
  runtime::CancellationToken token;
};

// Needs machinery.turns() to be set, which turn_send checks first. Callers run this before
// replying, so the token is registered by the time the client learns the id and can cancel with
// it.
Prepared prepare_turn(const turn_machinery::TurnMachinery& machinery) {
  Prepared turn{"turn_" + runtime::new_uuid_v7().hyphenated(), {}};
  machinery.turns()->register_token(turn.turn_id, turn.token);
  return turn;
}

Awaitable<void> deliver(ChatDeps chat, protocol::ThreadId thread_id, std::string text,
                        Prepared turn) {
  // The root has to stand in the agent tree before the message is sent to it. Space and task path
  // are read here, at delivery, not when the request was routed.
  ensure_thread_root(chat.agents, thread_id);
  turns::agent_op::UserMessage message{std::move(text), turn.turn_id, active_space_slug(chat),
                                       captured_task_goal_editing_path(chat), turn.token};
  auto sending = send_to_chat_root(chat, std::move(thread_id), std::move(message));
  co_await std::move(sending);
}

Awaitable<void> reply(transport::ConnectionSender& out, jsonrpc::RequestId id,
                      server::RequestResult outcome) {
  auto sending = server::send_reply(out, std::move(id), std::move(outcome));
  co_await std::move(sending);
}

// The params reader has checked the thread id's form.
Awaitable<void> send_addressed(ChatDeps chat, jsonrpc::RequestId id, protocol::ThreadId thread,
                               std::string text, transport::ConnectionSender out) {
  const auto& machinery = chat.machinery;
  // A failed lookup or a thread without a source counts as a conversation thread; just a known
  // "spawned_agent" source is refused, before a turn id or token exists.
  auto source = chat.threads->source_of(thread);
  if (source.value_or(std::nullopt) == "spawned_agent") {
    auto refusing = reply(
        out, std::move(id),
        std::unexpected(JsonRpcErrorObject::invalid_params(std::string(kAgentThreadRefusal))));
    co_await std::move(refusing);
    co_return;
  }
  auto turn = prepare_turn(*machinery);
  // An addressed message skips the router, so it gets no gap or evidence, no routing log row and
  // no topic bookkeeping.
  const Routed routed{"addressed", std::nullopt, {}, thread};
  auto answering = reply(out, std::move(id), answer(turn.turn_id, routed));
  co_await std::move(answering);
  // chat is copied here, not moved: machinery refers into it and is used again after the delivery.
  auto delivering = deliver(chat, thread, std::move(text), std::move(turn));
  co_await std::move(delivering);
  (void)machinery->stores().app_state.set(threads::kLiveSegmentKey, thread.str());
}

// Where a message without a thread goes: the live thread, a new one or the
// thread of an earlier topic.
Awaitable<std::expected<Routed, Error>> route_message(const ChatDeps& chat,
                                                      const protocol::TurnSendParams& request,
                                                      std::optional<TopicChoice>& choice) {
  const bool fresh = request.fresh.value_or(false);
  auto live = chat.threads->live_segment();
  // A failed read of the live segment is treated as having none, so the message is still routed.
  std::optional<threads::LiveSegment> segment = live ? *live : std::nullopt;
  const bool running = segment && thread_in_flight(*chat.machinery, segment->thread_id);
  const std::int64_t now = base::wall_clock_ms();
  const auto decision = route_turn(segment, now, fresh, running);
  Routed routed{std::string(route_kind_name(decision.kind)), decision.gap_ms, decision.evidence,
                decision.thread_id.value_or(protocol::ThreadId())};
  const auto& config = chat.config;
  // The classifier is asked just when the router found nothing to continue and the user did not
  // demand a fresh conversation. It can delay the reply by up to the classify budget.
  if (decision.kind == RouteKind::kNew && !fresh && config &&
      config->flag("one_chat_router_classify")) {
    auto classifying = classify_within(chat, request.text);
    choice = co_await std::move(classifying);
    if (choice) {
      // Kind, gap and evidence change together, so the answer explains the topic match and not the
      // replaced "new" decision. A confidence of 0.874 is shown as 0.87.
      routed.kind = "topic";
      routed.gap_ms.reset();
      routed.evidence = {fmt::format("continues the topic \u201c{}\u201d (confidence {:.2f})",
                                     choice->title, choice->confidence)};
    }
  }
  // Starts as the router's thread, which stands for a continued conversation. A choice or the kind
  // "new" replaces it; that text must match the name route_kind_name gives kNew, or the default id
  // would be kept.
  std::expected<protocol::ThreadId, Error> thread = routed.thread_id;
  if (choice) {
    if (!chat.topics) co_return std::unexpected(Error::not_found("topic store"));
    auto finding = topic_thread(chat, *choice, now);
    thread = co_await std::move(finding);
  } else if (routed.kind == "new") {
    auto making = new_thread(*chat.threads, std::nullopt, std::nullopt);
    thread = co_await std::move(making);
  }
  if (!thread) co_return std::unexpected(std::move(thread).error());
  routed.thread_id = std::move(*thread);
  co_return routed;
}

Awaitable<void> send_routed(ChatDeps chat, jsonrpc::RequestId id, protocol::TurnSendParams request,
                            transport::ConnectionSender out) {
  const auto& machinery = chat.machinery;
  std::optional<TopicChoice> choice;
  // request and choice are passed by reference and live in this coroutine's frame, which outlasts
  // the awaited routing. choice is filled there for the topic books below.
  auto routing = route_message(chat, request, choice);
  auto routed = co_await std::move(routing);
  if (!routed) {
    auto refusing = reply(out, std::move(id),
                          server::failed(server::internal_error(routed.error().to_string())));
    co_await std::move(refusing);
    co_return;
  }
  (void)machinery->stores().app_state.set(threads::kLiveSegmentKey, routed->thread_id.str());
  // Has to run before request.text is moved into the delivery, since a new topic takes its title
  // from the text.
  keep_topic_books(chat.topics, *routed, choice, request.text);
  // The routing log row carries this turn id and is written before the reply, so a "turn/reroute"
  // sent on receiving the id can find it.
  auto turn = prepare_turn(*machinery);
  (void)machinery->stores().routing_log.insert(
      {turn.turn_id, base::wall_clock_ms(), routed->kind, routed->thread_id, routed->gap_ms});
  auto answering = reply(out, std::move(id), answer(turn.turn_id, *routed));
  co_await std::move(answering);
  auto delivering = deliver(chat, routed->thread_id, std::move(request.text), std::move(turn));
  co_await std::move(delivering);
}

}  // namespace

Awaitable<void> turn_send(ChatDeps chat, jsonrpc::RequestId id, protocol::TurnSendParams params,
                          transport::ConnectionSender out) {
  // A reference into chat: it must not be used after chat is moved into one of the two paths
  // below.
  const auto& machinery = chat.machinery;
  if (!chat.threads || !machinery->turns()) {
    auto refusing = reply(out, std::move(id),
                          std::unexpected(server::internal_error("not found: thread store")));
    co_await std::move(refusing);
    co_return;
  }
  // Stamped for both paths, before any routing, so even a message that is later refused counts as
  // user activity.
  machinery->turns()->stamp_user_activity(base::wall_clock_ms());
  if (params.thread_id) {
    auto sending = send_addressed(std::move(chat), std::move(id), std::move(*params.thread_id),
                                  std::move(params.text), out);
    co_await std::move(sending);
  } else {
    auto sending = send_routed(std::move(chat), std::move(id), std::move(params), out);
    co_await std::move(sending);
  }
}

}  // namespace tavolen::core::chat
