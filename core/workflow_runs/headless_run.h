#pragma once

#include <expected>
#include <memory>
#include <string>

#include "core/error.h"
#include "core/threads/thread_store.h"
#include "core/turn_machinery/turn_machinery.h"
#include "protocol/ids.h"
#include "runtime/executor.h"

namespace tavolen::core::workflow_runs {

// What a headless run leaves: its new thread and the assistant's text.
struct HeadlessRun {
  protocol::ThreadId thread_id;
  std::string text;  // all the output text of the turn; empty when the model wrote none
};

// Runs `prompt` as one turn of the supervising root agent ("agent:root") in
// a new thread of `threads` created with `title` and `source`, with nobody
// watching: the turn is recorded in the thread's transcript as a chat turn
// is, with no "turn/event", no episodic memory and no entry in the in-flight
// set; its cancellation token is its own, so "turn/cancel" cannot reach it.
// Tool calls that need approval wait in the approval queue when there is
// one.
//
// Fails without a thread store, with the thread store's error when the
// thread cannot be created or reopened, and with the loop's failure when the
// model call failed; the failure is then also appended to the thread's
// transcript as an assistant message, so the thread shows why it holds no
// answer.
runtime::Awaitable<std::expected<HeadlessRun, Error>> run_headless(
    std::shared_ptr<turn_machinery::TurnMachinery> machinery,
    std::shared_ptr<threads::ThreadStore> threads, std::string title, std::string source,
    std::string prompt);

// The assistant message a failed headless run leaves in its thread.
std::string headless_failure_notice(const std::string& failure);

}  // namespace tavolen::core::workflow_runs
