#pragma once

#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "base/error.h"
#include "core/tools/builtin/http_fetch.h"
#include "core/tools/tool_dispatcher.h"
#include "core/tools/tool_handler.h"
#include "core/tools/tool_spec.h"

namespace tavolen::core::tools {

// The URL of an http_get call, checked before any thread starts: "url" must
// be a string ("missing `url`") that begins with "http://" or "https://",
// byte for byte ("url must start with http:// or https://"); both refusals
// are invalid params.
std::expected<std::string, base::Error> http_get_url(const nlohmann::json& args);

// The handler of "http_get": each fetch runs on a thread of its own with a
// blocking client, so a slow server never holds a thread of the runtime.
class HttpGet final : public ToolHandler {
 public:
  explicit HttpGet(FetchOptions options = {}) : options_(std::move(options)) {}

  ToolEffect effect() const override { return ToolEffect::Egress; }
  // A URL whose host is a blocked address written out, or a name of the
  // loopback interface, is refused before anyone is asked.
  std::optional<std::string> refusal_before_approval(const nlohmann::json& args) const override;
  // Follows redirects within the same host only.
  ToolResult call(const nlohmann::json& args) const override;
  // Blocks until the fetch's thread answers.
  ToolResult call_egress(const nlohmann::json& args, const EgressGate& gate) const override;
  // Returns at once; the fetch's thread, counted against `home`'s runtime,
  // sends its result. A thread that ends without sending leaves the channel
  // closed. The runtime's destruction ends a fetch still running (within
  // about a second) and waits for its thread.
  runtime::OneshotReceiver<ToolResult> begin_egress(const nlohmann::json& args, EgressGate gate,
                                                    const runtime::Executor& home) const override;

 private:
  FetchOptions options_;
};

// http_get as the model sees it: name, summary, when to use, arguments.
std::vector<ToolSpec> http_tool_specs();

// Registers "http_get" with the default fetch options.
void register_http_get_tool(ToolDispatcher& dispatcher);

}  // namespace tavolen::core::tools
