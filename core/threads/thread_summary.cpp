/*
 * Turns a thread entry, or a page of them, into JSON; the page overload calls the entry overload
 * for each element, so the order of the list is kept.
 */
#include "core/threads/thread_summary.h"

namespace tavolen::core::threads {

nlohmann::json to_json(const ThreadSummary& summary) {
  nlohmann::json object = {{"threadId", summary.thread_id.str()},
                           {"createdAt", summary.created_at},
                           {"updatedAt", summary.updated_at}};
  if (summary.title) object["title"] = *summary.title;
  return object;
}

nlohmann::json to_json(const ThreadPage& page) {
  // Made an array up front so that an empty page gives [] and not null.
  nlohmann::json threads = nlohmann::json::array();
  for (const ThreadSummary& summary : page.threads) threads.push_back(to_json(summary));
  nlohmann::json object = {{"threads", std::move(threads)}};
  if (page.next_cursor) object["nextCursor"] = *page.next_cursor;
  return object;
}

}  // namespace tavolen::core::threads
