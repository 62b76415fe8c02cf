#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "jsonrpc/lenient_mapper.h"
#include "jsonrpc/record_reader.h"
#include "protocol/ids.h"

namespace tavolen::protocol {

// Params of "thread/start"; absent params read as {}.
struct ThreadStartParams {
  // Absent params list or start with every default.
  static constexpr jsonrpc::ParamsRule kParamsRule = jsonrpc::ParamsRule::kAbsentReadsAsEmpty;
  std::optional<std::string> title;
  friend bool operator==(const ThreadStartParams&, const ThreadStartParams&) = default;
};

// Params of "thread/list"; absent params read as {}. The handler picks the
// page size when `limit` is none.
struct ThreadListParams {
  // Absent params list or start with every default.
  static constexpr jsonrpc::ParamsRule kParamsRule = jsonrpc::ParamsRule::kAbsentReadsAsEmpty;
  std::optional<std::string> cursor;
  std::optional<std::uint32_t> limit;
  friend bool operator==(const ThreadListParams&, const ThreadListParams&) = default;
};

// Params of "thread/resume".
struct ThreadResumeParams {
  ThreadId thread_id;
  friend bool operator==(const ThreadResumeParams&, const ThreadResumeParams&) = default;
};

// Params of "thread/archive".
struct ThreadArchiveParams {
  ThreadId thread_id;
  friend bool operator==(const ThreadArchiveParams&, const ThreadArchiveParams&) = default;
};

// Params of "thread/append_notice".
struct ThreadAppendNoticeParams {
  ThreadId thread_id;
  std::string text;
  friend bool operator==(const ThreadAppendNoticeParams&,
                         const ThreadAppendNoticeParams&) = default;
};

// Params of "thread/messages" and "thread/rollout", which name the thread
// as "thread_id"; read by the lenient rules (jsonrpc::LenientMapper), so
// anything but a string there answers "missing `thread_id`".
struct ThreadTranscriptParams {
  static constexpr jsonrpc::ParamsRule kParamsRule = jsonrpc::ParamsRule::kAbsentReadsAsEmpty;
  ThreadId thread_id;
  friend bool operator==(const ThreadTranscriptParams&, const ThreadTranscriptParams&) = default;
};
using ThreadMessagesParams = ThreadTranscriptParams;
using ThreadRolloutParams = ThreadTranscriptParams;

bool from_json(const jsonrpc::Value& value, ThreadStartParams& out, jsonrpc::Path path);
bool from_json(const jsonrpc::Value& value, ThreadListParams& out, jsonrpc::Path path);
bool from_json(const jsonrpc::Value& value, ThreadResumeParams& out, jsonrpc::Path path);
bool from_json(const jsonrpc::Value& value, ThreadArchiveParams& out, jsonrpc::Path path);
bool from_json(const jsonrpc::Value& value, ThreadAppendNoticeParams& out, jsonrpc::Path path);
bool from_json(const jsonrpc::Value& value, ThreadTranscriptParams& out, jsonrpc::Path path);

}  // namespace tavolen::protocol
