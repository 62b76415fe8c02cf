/*
 * Answers "eval/captureDraft" by reading the thread's recorded items, gathering the file evidence
 * of the chosen response, classifying those files and building the draft from both. The reading is
 * awaited; what follows it runs without another suspension on the items it returned. A failed step
 * ends the request at once with its error.
 */
#include "core/eval_capture/eval_capture_methods.h"

#include <utility>
#include <vector>

#include "core/eval_capture/capture_file.h"
#include "core/eval_capture/eval_draft.h"
#include "core/eval_capture/file_evidence.h"
#include "core/server/method_answers.h"
#include "protocol/eval/eval_capture_params.h"

namespace tavolen::core::eval_capture {

namespace {

using jsonrpc::JsonRpcErrorObject;
using server::RequestResult;

// For errors that come from the request itself, such as a response index with no trajectory; a
// failed reading goes through server::failed instead.
RequestResult invalid(const base::Error& error) {
  return std::unexpected(JsonRpcErrorObject::invalid_params(error.own_text()));
}

// deps is held by reference across the co_await, so its owner must outlive the coroutine; params
// is taken by value and lives in the coroutine's frame.
runtime::Awaitable<RequestResult> capture_draft(const EvalCaptureDeps& deps,
                                                protocol::EvalCaptureDraftParams params) {
  // Named, not a temporary: the reading refers to the id until it ends.
  const protocol::ThreadId thread_id(params.thread_id);
  const std::uint64_t index = params.response_index;
  auto store = deps.threads();
  if (!store) co_return std::unexpected(std::move(store).error());
  auto reading = (*store)->read_thread(thread_id);
  auto contents = co_await std::move(reading);
  if (!contents) co_return server::failed(contents.error());
  auto evidence = file_evidence_for_response(contents->items, index);
  if (!evidence) co_return invalid(evidence.error());
  // A refused path doesn't fail the request: resolve_capture_file turns the error into a status
  // text.
  const WorkspacePathResolver resolve =
      [&deps](std::string_view path) -> std::expected<std::filesystem::path, base::Error> {
    auto resolved = deps.guard.resolve(path);
    if (!resolved) return std::unexpected(base::Error::invalid_params(resolved.error().message));
    return std::move(*resolved);
  };
  std::vector<ResolvedEvalFile> resolved;
  resolved.reserve(evidence->size());
  for (const FileEvidenceRow& row : *evidence) {
    resolved.push_back(resolve_capture_file(row, resolve, deps.guard.vault_root));
  }
  auto draft = draft_for_response(thread_id, contents->items, index, resolved);
  if (!draft) co_return invalid(draft.error());
  co_return to_json(*draft);
}

}  // namespace

void bind_eval_capture_methods(server::MethodTable& methods, EvalCaptureDeps deps) {
  // The bound handler owns the dependencies that capture_draft refers to, so it has to stay alive
  // while a call is running.
  auto shared = std::make_shared<const EvalCaptureDeps>(std::move(deps));
  methods.bind<protocol::EvalCaptureDraftParams>("eval/captureDraft",
                                                 [shared](protocol::EvalCaptureDraftParams params) {
                                                   return capture_draft(*shared, std::move(params));
                                                 });
}

}  // namespace tavolen::core::eval_capture
