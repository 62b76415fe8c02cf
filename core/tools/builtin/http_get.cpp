#include "core/tools/builtin/http_get.h"

#include <future>
#include <system_error>
#include <thread>

#include "runtime/counted_thread.h"

namespace tavolen::core::tools {

namespace {

constexpr const char* kWorkerDied = "http_get worker died";

// Starts `work` on a detached thread; the error text when no thread can be
// started.
template <class Work>
std::optional<std::string> start_worker(Work work) {
  try {
    std::thread(std::move(work)).detach();
    return std::nullopt;
  } catch (const std::system_error& failure) {
    return std::string("http_get could not start a worker: ") + failure.what();
  }
}

}  // namespace

std::expected<std::string, base::Error> http_get_url(const nlohmann::json& args) {
  const auto url = args.is_object() ? args.find("url") : args.end();
  if (!args.is_object() || url == args.end() || !url->is_string()) {
    return std::unexpected(base::Error::invalid_params("missing `url`"));
  }
  const auto& text = url->get_ref<const std::string&>();
  if (!text.starts_with("http://") && !text.starts_with("https://")) {
    return std::unexpected(base::Error::invalid_params("url must start with http:// or https://"));
  }
  return text;
}

std::optional<std::string> HttpGet::refusal_before_approval(const nlohmann::json& args) const {
  auto url = http_get_url(args);
  if (!url) return std::nullopt;  // the call fails on its own, as it always did
  return refusal_without_lookup(*url, options_.blocked);
}

ToolResult HttpGet::call(const nlohmann::json& args) const {
  return call_egress(args, EgressGate{{}, safety::EgressPosture::Gated});
}

ToolResult HttpGet::call_egress(const nlohmann::json& args, const EgressGate& gate) const {
  auto url = http_get_url(args);
  if (!url) return std::unexpected(url.error().own_text());
  std::promise<ToolResult> promise;
  auto answer = promise.get_future();
  auto work = [promise = std::move(promise), url = std::move(*url), gate,
               options = options_]() mutable { promise.set_value(fetch_url(url, gate, options)); };
  if (auto failed = start_worker(std::move(work))) return std::unexpected(*failed);
  try {
    return answer.get();
  } catch (const std::future_error&) {
    return std::unexpected(std::string(kWorkerDied));
  }
}

runtime::OneshotReceiver<ToolResult> HttpGet::begin_egress(const nlohmann::json& args,
                                                           EgressGate gate,
                                                           const runtime::Executor& home) const {
  auto [sender, receiver] = runtime::oneshot<ToolResult>(runtime::Executor());
  auto url = http_get_url(args);
  if (!url) {
    sender.send(std::unexpected(url.error().own_text()));
    return std::move(receiver);
  }
  auto work = [sender = std::move(sender), url = std::move(*url), gate = std::move(gate),
               options = options_](const runtime::ClosingCheck& closing) mutable {
    options.abandoned = closing;
    sender.send(fetch_url(url, gate, options));
  };
  // The sender's wake-up posts to the waiting task's runtime, which must
  // still be there: the thread is counted against it, and the runtime's
  // destruction waits for it, having told the fetch to give up (nobody will
  // read the answer; it ends within about a second). When no thread starts,
  // the sender goes with the work that never ran: the receiver sees the
  // channel closed, as for a worker that died.
  (void)runtime::start_counted_thread(home, std::move(work));
  return std::move(receiver);
}

std::vector<ToolSpec> http_tool_specs() {
  return {ToolSpec{
      "http_get",
      "Fetch a URL over the network (HTTP GET) and return its raw body — for machine JSON/text "
      "APIs (weather, stock quotes, follower counts, …).",
      "Only for JSON/text APIs. Read any web page/article/post with the browser "
      "(browser_navigate + browser_read), not this.",
      nlohmann::json{
          {"type", "object"},
          {"properties",
           {{"url",
             {{"type", "string"},
              {"description",
               "An http(s) URL. Use this ONLY for machine JSON/text API endpoints — to read a web "
               "page, article, or post, use browser_navigate + browser_read instead (this returns "
               "raw bytes, not a rendered page, and network access needs user approval). To build "
               "a background-refreshing dashboard widget, combine this with record_widget_data "
               "inside a scheduled (cron) workflow and bind a widget to that data series."}}}}},
          {"required", {"url"}}},
      handler_routing(ToolEffect::Egress)}};
}

void register_http_get_tool(ToolDispatcher& dispatcher) {
  dispatcher.register_handler("http_get", std::make_unique<HttpGet>());
}

}  // namespace tavolen::core::tools
