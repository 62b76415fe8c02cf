/*
 * Packs a pane command's outcome into one JSON object and passes it to a detached coroutine that
 * sends it to the core, so the caller does not wait for the exchange.
 */
#include "app/shell/command_result.h"

#include <utility>

#include "runtime/task.h"

namespace tavolen::app {

namespace {

runtime::Awaitable<void> reply(client::CoreClient client, nlohmann::json answer) {
  auto sending = client.request("browser/commandResult", std::move(answer));
  // Awaiting keeps the request going to its end; the outcome is then dropped, since nobody is left
  // to tell.
  auto ignored = co_await std::move(sending);
}

}  // namespace

nlohmann::json command_result_object(std::uint64_t id, bool ok, nlohmann::json data,
                                     std::optional<std::string> error) {
  nlohmann::json answer;
  answer["id"] = id;
  answer["ok"] = ok;
  answer["data"] = std::move(data);
  // Both branches are made json so that the conditional has a single type.
  answer["error"] = error ? nlohmann::json(std::move(*error)) : nlohmann::json(nullptr);
  return answer;
}

void send_command_result(const runtime::Executor& executor, client::CoreClient client,
                         std::uint64_t id, bool ok, nlohmann::json data,
                         std::optional<std::string> error) {
  auto answer = command_result_object(id, ok, std::move(data), std::move(error));
  // reply takes both values by value, so they outlive this call.
  runtime::spawn(executor, reply(std::move(client), std::move(answer))).detach();
}

}  // namespace tavolen::app
