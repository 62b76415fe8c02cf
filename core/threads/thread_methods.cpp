// Conversation threads and their transcripts, the search of past messages
// and the activity stream.

#include "core/threads/thread_methods.h"

#include <algorithm>
#include <cstdint>
#include <string>
#include <utility>
#include <variant>

#include "base/try.h"
#include "core/rollout/rollout_item.h"
#include "core/server/method_answers.h"
#include "protocol/search/search_params.h"
#include "protocol/search/search_results.h"
#include "protocol/threads/stream_params.h"
#include "protocol/threads/thread_params.h"
#include "protocol/threads/thread_results.h"
#include "runtime/blocking_pool.h"

namespace tavolen::core::threads {
namespace {

using server::AnswerKind;
using server::failed;
using server::RequestResult;

using jsonrpc::Value;
using protocol::ThreadId;

// The page size of a request: the default when none is asked for, 0 read as
// 1, and never more than the largest page.
std::uint32_t page_size(std::optional<std::uint32_t> requested, std::uint32_t fallback,
                        std::uint32_t largest) {
  const std::uint32_t size = requested.value_or(fallback);
  return size == 0 ? 1 : std::min(size, largest);
}

constexpr std::uint32_t kSearchDefault = 20, kSearchLargest = 50;
constexpr std::uint32_t kStreamDefault = 100, kStreamLargest = 500;

// The user and assistant messages of a transcript, in order; every other
// item (model requests, reasoning, tool calls and results) is left out.
protocol::ThreadMessagesResponse transcript_messages(
    const std::vector<rollout::RolloutItem>& items) {
  using protocol::MessageRole;
  protocol::ThreadMessagesResponse answer;
  for (const auto& item : items) {
    if (const auto* user = std::get_if<rollout::RolloutItem::UserMessage>(&item.value)) {
      answer.messages.push_back({MessageRole::kUser, user->content});
    } else if (const auto* reply =
                   std::get_if<rollout::RolloutItem::AssistantMessage>(&item.value)) {
      answer.messages.push_back({MessageRole::kAssistant, reply->content});
    }
  }
  return answer;
}

// An item of the transcript as the rollout shows it.
struct RolloutItemValueOf {
  protocol::RolloutItemValue operator()(const rollout::RolloutItem::ModelRequest& i) const {
    return protocol::ModelRequestItem{i.body};
  }
  protocol::RolloutItemValue operator()(const rollout::RolloutItem::UserMessage& i) const {
    return protocol::UserMessageItem{i.content};
  }
  protocol::RolloutItemValue operator()(const rollout::RolloutItem::AssistantMessage& i) const {
    return protocol::AssistantMessageItem{i.content};
  }
  protocol::RolloutItemValue operator()(const rollout::RolloutItem::Reasoning& i) const {
    return protocol::ReasoningItem{i.content};
  }
  protocol::RolloutItemValue operator()(const rollout::RolloutItem::ToolCall& i) const {
    return protocol::ToolCallItem{i.tool_use_id, i.name, i.input};
  }
  protocol::RolloutItemValue operator()(const rollout::RolloutItem::ToolResult& i) const {
    return protocol::ToolResultItem{i.tool_use_id, i.content, i.is_error};
  }
};

RequestResult thread_list(const ThreadDeps& deps, const protocol::ThreadListParams& params) {
  const auto store = TRY(deps.threads());
  auto page = store->list_threads(params.cursor, params.limit);
  if (!page) return failed(page.error());
  return Value(threads::to_json(*page));
}

runtime::Awaitable<RequestResult> thread_start(const ThreadDeps& deps,
                                               protocol::ThreadStartParams params) {
  const auto store = CO_TRY(deps.threads());
  auto creating = store->create_thread(std::move(params.title), std::nullopt, "app");
  auto created = co_await std::move(creating);
  if (!created) co_return failed(created.error());
  co_return protocol::to_json(protocol::ThreadStartResponse{created->thread_id.str()});
}

runtime::Awaitable<RequestResult> thread_resume(const ThreadDeps& deps,
                                                protocol::ThreadResumeParams params) {
  const auto store = CO_TRY(deps.threads());
  // Reopening proves the thread and its transcript are there; the recorder
  // is released unused.
  auto resuming = store->resume(params.thread_id);
  auto resumed = co_await std::move(resuming);
  if (!resumed) co_return failed(resumed.error());
  co_return Value(nullptr);
}

runtime::Awaitable<RequestResult> thread_messages(const ThreadDeps& deps,
                                                  protocol::ThreadMessagesParams params) {
  const auto store = CO_TRY(deps.threads());
  const ThreadId& thread = params.thread_id;
  auto resuming = store->resume(thread);
  auto resumed = co_await std::move(resuming);
  if (!resumed) co_return failed(resumed.error());
  // The writer keeps the conversation in memory as its transcript holds it:
  // the messages come from there, the file is not read a second time.
  auto reading = resumed->recorder.history();
  auto contents = co_await std::move(reading);
  if (!contents) co_return failed(Error::io(std::move(contents).error()));
  co_return protocol::to_json(transcript_messages(contents->items));
}

runtime::Awaitable<RequestResult> thread_append_notice(const ThreadDeps& deps,
                                                       protocol::ThreadAppendNoticeParams params) {
  const auto store = CO_TRY(deps.threads());
  auto appending = store->append_items(params.thread_id, params.text);
  auto appended = co_await std::move(appending);
  if (!appended) co_return failed(appended.error());
  if (deps.notice_appended) deps.notice_appended(params.thread_id, params.text);
  co_return Value(nullptr);
}

runtime::Awaitable<RequestResult> thread_rollout(const ThreadDeps& deps,
                                                 protocol::ThreadRolloutParams params) {
  const auto store = CO_TRY(deps.threads());
  // The id outlives the read, which keeps a reference to it.
  const ThreadId& thread = params.thread_id;
  auto reading = store->read_thread(thread);
  auto contents = co_await std::move(reading);
  if (!contents) co_return failed(contents.error());
  protocol::ThreadRolloutResponse rollout{contents->meta.base_instructions, {}};
  for (const auto& item : contents->items) {
    rollout.items.push_back(std::visit(RolloutItemValueOf{}, item.value));
  }
  co_return protocol::to_json(rollout);
}

RequestResult thread_archive(const ThreadDeps& deps, const protocol::ThreadArchiveParams& params) {
  const auto store = TRY(deps.threads());
  auto archived = store->archive_thread(params.thread_id);
  if (!archived) return failed(archived.error());
  // An archived thread keeps no live topic segment; the archive itself
  // stays done when this fails.
  if (auto topics = deps.topics()) {
    auto cleared = (*topics)->clear_live_segments_of_thread(params.thread_id);
    if (!cleared) return failed(cleared.error());
  }
  return Value(nullptr);
}

RequestResult search_messages(const ThreadDeps& deps,
                              const protocol::SearchMessagesParams& params) {
  const auto limit = page_size(params.limit, kSearchDefault, kSearchLargest);
  const auto memory = TRY(deps.memory());
  // Each term of the query is matched as quoted text, so punctuation in it
  // cannot change or break the search.
  auto hits = memory->search_episodic(params.query, limit);
  if (!hits) return failed(hits.error());
  protocol::SearchMessagesResponse response;
  for (const auto& hit : *hits) {
    response.results.push_back({hit.conversation_id.str(), hit.turn_index, hit.role, hit.snippet,
                                hit.created_at, hit.title});
  }
  return protocol::to_json(response);
}

RequestResult stream_entries(const ThreadDeps& deps, const protocol::StreamEntriesParams& params) {
  const auto stream = TRY(deps.stream());
  const auto limit = page_size(params.limit, kStreamDefault, kStreamLargest);
  auto page = stream->select_stream_entry_rows(params.before_seq, limit);
  if (!page) return failed(page.error());
  Value entries = Value::array();
  for (const auto& entry : page->entries) {
    Value json{{"seq", entry.seq},
               {"ts", entry.ts},
               {"kind", entry.kind},
               {"threadId", entry.thread_id.str()}};
    if (entry.turn_index) json["turnIndex"] = *entry.turn_index;
    if (entry.content) json["content"] = *entry.content;
    if (entry.thread_title) json["threadTitle"] = *entry.thread_title;
    entries.push_back(std::move(json));
  }
  Value answer{{"entries", std::move(entries)}};
  if (const auto& next = page->next_before_seq) answer["nextBeforeSeq"] = *next;
  return answer;
}

}  // namespace

void bind_thread_methods(server::MethodTable& m, ThreadDeps thread_deps) {
  const auto shared = std::make_shared<const ThreadDeps>(std::move(thread_deps));
  m.bind<protocol::ThreadListParams>(
      "thread/list",
      [shared](const protocol::ThreadListParams& params) { return thread_list(*shared, params); });
  m.bind<protocol::ThreadStartParams>("thread/start", [shared](protocol::ThreadStartParams params) {
    return thread_start(*shared, std::move(params));
  });
  m.bind<protocol::ThreadResumeParams>("thread/resume",
                                       [shared](protocol::ThreadResumeParams params) {
                                         return thread_resume(*shared, std::move(params));
                                       });
  m.bind<protocol::ThreadMessagesParams>("thread/messages",
                                         [shared](protocol::ThreadMessagesParams params) {
                                           return thread_messages(*shared, std::move(params));
                                         });
  m.bind<protocol::ThreadAppendNoticeParams>(
      "thread/append_notice", [shared](protocol::ThreadAppendNoticeParams params) {
        return thread_append_notice(*shared, std::move(params));
      });
  m.bind<protocol::ThreadRolloutParams>("thread/rollout",
                                        [shared](protocol::ThreadRolloutParams params) {
                                          return thread_rollout(*shared, std::move(params));
                                        });
  m.bind<protocol::ThreadArchiveParams>("thread/archive",
                                        [shared](const protocol::ThreadArchiveParams& params) {
                                          return thread_archive(*shared, params);
                                        });
  // A search reads many index pages and documents: it runs on the blocking
  // pool, in a task of its own and on a reader of its own (never the lock
  // the other requests' statements take), so they are answered meanwhile.
  m.bind<protocol::SearchMessagesParams>(
      "search/messages",
      [shared](protocol::SearchMessagesParams params) -> runtime::Awaitable<RequestResult> {
        auto search = [shared, params = std::move(params)] {
          return search_messages(*shared, params);
        };
        auto searching = runtime::default_blocking_pool().run(std::move(search));
        auto answer = co_await std::move(searching);
        co_return answer;
      },
      {.kind = AnswerKind::kOwnTask});
  // A page of long turns takes a while to read and to write out: like the
  // search, it is read on the blocking pool in a task of its own.
  m.bind<protocol::StreamEntriesParams>(
      "stream/entries",
      [shared](protocol::StreamEntriesParams params) -> runtime::Awaitable<RequestResult> {
        auto read = [shared, params] { return stream_entries(*shared, params); };
        auto reading = runtime::default_blocking_pool().run(std::move(read));
        auto answer = co_await std::move(reading);
        co_return answer;
      },
      {.kind = AnswerKind::kOwnTask});
}

}  // namespace tavolen::core::threads
