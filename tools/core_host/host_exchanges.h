#pragma once

// Requests sent to the headless host and the replies they get, for the
// tests of the request server's method families.

#include <gtest/gtest.h>
#include <stdlib.h>

#include <cstdint>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "jsonrpc/json_writer.h"
#include "jsonrpc/record_reader.h"
#include "testing/whole_file.h"
#include "tools/core_host/host_runner.h"
#include "transport/frame_codec.h"

namespace tavolen::tools {

// One request and the whole reply it must get ("result" or "error" member
// as JSON text).
struct Exchange {
  std::string method;
  std::optional<std::string> params;
  std::string answer;
};

// A value as the compact JSON text the host reads and writes.
inline std::string json(const jsonrpc::Value& value) { return jsonrpc::write_json(value); }

// Writes a file, with the folders it needs.
inline void put_file(const std::filesystem::path& path, std::string_view text) {
  std::filesystem::create_directories(path.parent_path());
  tavolen::testing::write_file(path, text);
}

// Gives the vault the default space that every started vault holding files
// keeps, so that files a test lays at the vault root stay there: a start
// gathers loose root entries into the default space while it is missing.
inline void keep_root_files(const std::filesystem::path& data_dir) {
  std::filesystem::create_directories(data_dir / "vault" / "spaces" / "personal");
}

inline std::string error_text(int code, const std::string& message) {
  return jsonrpc::write_json(jsonrpc::Value{{"code", code}, {"message", message}});
}
inline std::string invalid_text(const std::string& message) { return error_text(-32602, message); }
inline std::string internal_text(const std::string& message) { return error_text(-32603, message); }

// What one host run answered: each reply ("result" or "error" member as
// JSON text) by request id, and the host's standard error.
struct HostReplies {
  std::map<std::int64_t, std::string> by_id;
  std::string errors;
  // The methods of the notifications the host sent, in order.
  std::vector<std::string> notifications;

  jsonrpc::Value value(std::int64_t id) const {
    const auto found = by_id.find(id);
    return found == by_id.end() ? jsonrpc::Value() : jsonrpc::Value::parse(found->second);
  }
};

// Sends the requests (ids 1, 2, ...) to one host run on `data_dir`.
inline HostReplies send_to_host(
    const std::vector<std::pair<std::string, std::optional<std::string>>>& requests,
    const std::filesystem::path& data_dir, const std::filesystem::path& scratch) {
  std::string input;
  for (std::size_t i = 0; i < requests.size(); ++i) {
    // The params go as written, so a member given twice reaches the host.
    std::string request = jsonrpc::write_json(jsonrpc::Value{{"id", i + 1}});
    request.pop_back();
    request += ",\"method\":" + jsonrpc::write_json(jsonrpc::Value(requests[i].first));
    if (const auto& params = requests[i].second) request += ",\"params\":" + *params;
    input += transport::encode_frame(request + "}");
  }
  const auto run = run_host({"--data-dir", data_dir.string()}, input, InputKind::kPipe, scratch);
  EXPECT_EQ(run.exit_status, 0) << run.errors;
  HostReplies replies;
  replies.errors = run.errors;
  for (const auto& body : frame_bodies(run.output)) {
    const auto reply = jsonrpc::Value::parse(body);
    if (!reply.contains("id")) {  // a notification, not a reply
      replies.notifications.push_back(reply.value("method", std::string()));
      continue;
    }
    const auto& answer = reply.contains("result") ? reply["result"] : reply["error"];
    const bool first =
        replies.by_id.emplace(reply["id"].get<std::int64_t>(), jsonrpc::write_json(answer)).second;
    EXPECT_TRUE(first) << "answered twice: " << body;
  }
  return replies;
}

// Sends the exchanges in one host run and checks every reply.
inline HostReplies expect_exchanges(const std::vector<Exchange>& exchanges,
                                    const std::filesystem::path& data_dir,
                                    const std::filesystem::path& scratch) {
  std::vector<std::pair<std::string, std::optional<std::string>>> requests;
  requests.reserve(exchanges.size());
  for (const auto& exchange : exchanges) requests.emplace_back(exchange.method, exchange.params);
  auto replies = send_to_host(requests, data_dir, scratch);
  EXPECT_EQ(replies.by_id.size(), exchanges.size());
  for (std::size_t i = 0; i < exchanges.size(); ++i) {
    const auto found = replies.by_id.find(static_cast<std::int64_t>(i + 1));
    if (found == replies.by_id.end()) {
      ADD_FAILURE() << exchanges[i].method << " got no reply";
      continue;
    }
    EXPECT_EQ(found->second, exchanges[i].answer)
        << "#" << i + 1 << " " << exchanges[i].method << " "
        << exchanges[i].params.value_or("(absent)");
  }
  return replies;
}

// Sets (or, with none, unsets) an environment variable of this process, and
// so of the hosts it starts, for the life of the object.
class ScopedVariable {
 public:
  ScopedVariable(std::string name, std::optional<std::string> value) : name_(std::move(name)) {
    if (const char* old = ::getenv(name_.c_str())) old_ = old;
    if (value) {
      ::setenv(name_.c_str(), value->c_str(), 1);
    } else {
      ::unsetenv(name_.c_str());
    }
  }
  ScopedVariable(const ScopedVariable&) = delete;
  ScopedVariable& operator=(const ScopedVariable&) = delete;
  ~ScopedVariable() {
    if (old_) {
      ::setenv(name_.c_str(), old_->c_str(), 1);
    } else {
      ::unsetenv(name_.c_str());
    }
  }

 private:
  std::string name_;
  std::optional<std::string> old_;
};

// The environment of a host whose keys are its own: they live in the data
// directory's "credentials.json", none comes from the environment, and the
// Anthropic key check goes to `anthropic_base` (by default a port nothing
// listens on, so no test reaches the internet).
class IsolatedKeys {
 public:
  explicit IsolatedKeys(const std::filesystem::path& data_dir,
                        std::string anthropic_base = "http://127.0.0.1:9")
      : vault_("TAVOLEN_VAULT", data_dir.string()),
        base_("ANTHROPIC_BASE_URL", std::move(anthropic_base)),
        anthropic_("ANTHROPIC_API_KEY", std::nullopt),
        openai_("OPENAI_API_KEY", std::nullopt),
        gemini_("GEMINI_API_KEY", std::nullopt),
        google_("GOOGLE_API_KEY", std::nullopt) {}

 private:
  ScopedVariable vault_, base_, anthropic_, openai_, gemini_, google_;
};

}  // namespace tavolen::tools
