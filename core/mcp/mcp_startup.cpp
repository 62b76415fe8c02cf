/*
 * Connects the configured MCP servers at boot without holding up the caller. The setting is read
 * first, then a detached task takes the servers one by one, each attempt racing a timer. A client
 * reaches the manager only after its handshake. An attempt that ends in an error or a time-out
 * becomes a name and a reason, and the next server is still tried.
 */
#include "core/mcp/mcp_startup.h"

#include <boost/asio/experimental/awaitable_operators.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>

#include "base/log.h"
#include "base/try.h"
#include "runtime/own_strand.h"
#include "runtime/task.h"

namespace tavolen::core::mcp {

namespace asio = boost::asio;
using runtime::Awaitable;

namespace {

using Connected = std::expected<void, base::Error>;

// None on time-out; the attempt is then aborted, which stops its child.
Awaitable<std::optional<Connected>> race_attempt_and_timer(
    std::shared_ptr<McpConnectionManager> manager, McpConnectAttempt attempt,
    McpClientOptions options, std::chrono::steady_clock::duration limit) {
  using namespace asio::experimental::awaitable_operators;
  // The limit counts from here, so it covers starting the child as well as the handshake.
  asio::steady_timer timer(co_await asio::this_coro::executor, limit);
  auto connecting = connect_mcp_server(std::move(manager), std::move(attempt), options);
  auto expiry = timer.async_wait(asio::use_awaitable);
  // The || operator ends when one side completes and cancels the other. An error value is also a
  // completion, so index 0 means that the attempt ended by itself, well or badly, and index 1 that
  // the timer ran out.
  auto first = std::move(connecting) || std::move(expiry);
  auto winner = co_await std::move(first);
  if (winner.index() == 0) co_return std::move(std::get<0>(winner));
  co_return std::nullopt;
}

// "30" for the default; a shortened time-out keeps its fraction ("0.25").
std::string seconds_text(std::chrono::steady_clock::duration duration) {
  const auto millis = std::chrono::duration_cast<std::chrono::milliseconds>(duration).count();
  std::string text = std::to_string(millis / 1000);
  if (const auto fraction = millis % 1000; fraction != 0) {
    // Adding 1000 keeps leading zeros: for 2050 ms the fraction 50 gives "1050", cut to "050" and
    // trimmed to "05", so the text is "2.05". The fraction is not zero, so the trimming stops at a
    // digit.
    std::string digits = std::to_string(1000 + fraction).substr(1);
    while (digits.back() == '0') digits.pop_back();
    text += "." + digits;
  }
  return text;
}

}  // namespace

McpServerSpecs configured_mcp_servers(const config::Config& config) {
  // An unreadable setting counts as no servers configured.
  const auto stored = config.get_parsed("mcp_servers").value_or(std::nullopt);
  if (!stored) return {};
  return parse_servers(*stored);
}

Awaitable<Connected> connect_mcp_server(std::shared_ptr<McpConnectionManager> manager,
                                        McpConnectAttempt attempt, McpClientOptions options) {
  McpClientHandler handler(manager->elicitation(), attempt.server);
  // attempt.server is not moved yet, because the insert after the handshake still needs it.
  auto connecting =
      connect_mcp_client(attempt.server, std::move(attempt.command), std::move(handler), options);
  auto client = co_await std::move(connecting);
  std::shared_ptr<McpClient> connected = CO_TRY(client);
  manager->insert(std::move(attempt.server), std::move(connected));
  co_return Connected{};
}

Awaitable<std::vector<McpConnectFailure>> connect_mcp_servers(
    std::shared_ptr<McpConnectionManager> manager, McpServerSpecs specs,
    McpStartupOptions options) {
  std::vector<McpConnectFailure> failures;
  for (auto& [name, spec] : specs) {
    McpConnectAttempt attempt{name, ChildCommand{spec.command, spec.args, spec.env}};
    auto race = race_attempt_and_timer(manager, std::move(attempt), options.client,
                                       options.connect_timeout);
    // Both sides of the race are under way at once, so on an executor with several threads they
    // need a strand to keep their handlers from running at the same time.
    auto raced = runtime::on_own_strand(std::move(race));
    auto outcome = co_await std::move(raced);
    if (!outcome) {
      failures.push_back({name, "timed out after " + seconds_text(options.connect_timeout) + "s"});
    } else if (!*outcome) {
      failures.push_back({name, outcome->error().to_string()});
    }
  }
  for (const auto& failure : failures) {
    base::log().warn("MCP server `{}` failed to connect: {}", failure.server, failure.reason);
  }
  co_return failures;
}

bool spawn_mcp_startup(std::optional<runtime::Executor> executor,
                       std::shared_ptr<McpConnectionManager> manager, const config::Config& config,
                       McpStartupOptions options) {
  if (!executor) return false;
  auto specs = configured_mcp_servers(config);
  if (specs.empty()) return false;
  // The lambda captures nothing and takes all it needs as parameters. A coroutine keeps its
  // parameters in its own frame, while captures would stay in the lambda object, which is gone
  // when this function returns and the detached task is still running.
  auto connecting = [](std::shared_ptr<McpConnectionManager> manager, McpServerSpecs specs,
                       McpStartupOptions options) -> Awaitable<void> {
    auto all = connect_mcp_servers(std::move(manager), std::move(specs), options);
    co_await std::move(all);
  };
  runtime::spawn(*executor, connecting(std::move(manager), std::move(specs), options)).detach();
  return true;
}

}  // namespace tavolen::core::mcp
