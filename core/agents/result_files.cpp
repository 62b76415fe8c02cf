/*
 * Writes task result texts into their mailbox directories as one durable batch. A store without a
 * mailbox root gets nothing, and failures are logged rather than returned, so a task whose
 * directory cannot be resolved does not hold back the others.
 */
#include "core/agents/result_files.h"

#include <vector>

#include "acp/atomic_write.h"
#include "acp/mailbox_paths.h"
#include "base/log.h"

namespace tavolen::core::agents {

namespace {

constexpr std::string_view kResultWriteFailed = "acp result.md persist failed: ";

template <class Result>
void warn_if_result_failed(const Result& result) {
  if (!result) base::log().warn("{}{}", kResultWriteFailed, result.error().to_string());
}

}  // namespace

void write_results(const RosterStore& store, std::span<const TaskResult> results) {
  const auto& root = store.mailbox_root();
  if (!root) return;
  std::vector<acp::AtomicWrite> writes;
  writes.reserve(results.size());
  for (const auto& result : results) {
    // An empty text adds no write, so this call leaves that task's result file alone.
    if (result.text.empty()) continue;
    auto directory = acp::task_dir(*root, result.task_key.str());
    warn_if_result_failed(directory);
    if (directory) writes.push_back({*directory / std::string(kResultFile), result.text});
  }
  for (const auto& written : acp::atomic_write_durably(writes)) warn_if_result_failed(written);
}

}  // namespace tavolen::core::agents
