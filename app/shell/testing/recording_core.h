#pragma once

// A core for the panes' tests: it records the method and params of every
// request it gets and answers each with null; after the expected number it
// hangs up, which ends the link (the client's reader, then the notification
// pump) before the runtime goes, so no task is left parked on the pipe.

#include <algorithm>
#include <cstddef>
#include <future>
#include <mutex>
#include <nlohmann/json.hpp>
#include <string>
#include <utility>
#include <variant>
#include <vector>

#include "jsonrpc/json_rpc.h"
#include "runtime/task.h"
#include "transport/connection.h"

namespace tavolen::testing {

struct RecordingCore {
  std::mutex mutex;
  std::vector<std::pair<std::string, nlohmann::json>> requests;  // method, params
  std::promise<void> enough;
  std::size_t expected = 0;

  runtime::Awaitable<void> serve(transport::Connection connection) {
    for (;;) {
      auto next = connection.recv();
      auto message = co_await std::move(next);
      if (!message) break;
      auto* request = std::get_if<jsonrpc::JsonRpcRequest>(&*message);
      if (!request) continue;
      bool last = false;
      {
        std::lock_guard lock(mutex);
        requests.emplace_back(request->method, request->params.value_or(nlohmann::json()));
        last = requests.size() == expected;
      }
      auto replying = connection.send(jsonrpc::JsonRpcResponse{request->id, nullptr});
      auto ignored = co_await std::move(replying);
      if (last) {
        enough.set_value();
        break;
      }
    }
  }

  // The params of the requests so far, ordered by their "id" member.
  std::vector<nlohmann::json> params_by_id() {
    std::lock_guard lock(mutex);
    std::vector<nlohmann::json> params;
    params.reserve(requests.size());
    for (const auto& [method, value] : requests) params.push_back(value);
    std::sort(params.begin(), params.end(),
              [](const nlohmann::json& a, const nlohmann::json& b) { return a["id"] < b["id"]; });
    return params;
  }
};

}  // namespace tavolen::testing
