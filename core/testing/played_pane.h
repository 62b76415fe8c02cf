#pragma once

// The application's pane side as tests play it: reads every
// "browser/command" the core publishes, answers it through the bridge by a
// script, and keeps what it got.

#include <functional>
#include <memory>
#include <mutex>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "core/panes/pane_bridge.h"
#include "runtime/broadcast.h"
#include "runtime/task.h"

namespace tavolen::core::testing {

// `after_answer` runs once an answer is handed back; an action named in
// `unanswered` gets no answer at all.
struct PlayedPane {
  std::function<panes::PaneAnswer(const nlohmann::json& command)> script;
  std::string unanswered;
  std::function<void(const nlohmann::json& command)> after_answer = [](const nlohmann::json&) {};
  std::mutex mutex;
  std::vector<nlohmann::json> commands;

  // Takes the pane by shared pointer: the loop may still be answering on a
  // runtime thread while the test that started it is torn down, so it keeps
  // the pane (its script and hooks) alive until it ends.
  static runtime::Awaitable<void> serve(std::shared_ptr<PlayedPane> self,
                                        std::shared_ptr<panes::PaneBridge> bridge,
                                        runtime::BroadcastReceiver<nlohmann::json> receiver) {
    auto answering = self->answer_commands(std::move(bridge), std::move(receiver));
    co_await std::move(answering);
  }

  runtime::Awaitable<void> answer_commands(std::shared_ptr<panes::PaneBridge> bridge,
                                           runtime::BroadcastReceiver<nlohmann::json> receiver) {
    for (;;) {
      auto receiving = receiver.recv();
      auto command = co_await std::move(receiving);
      if (!command) co_return;
      {
        std::lock_guard lock(mutex);
        commands.push_back(*command);
      }
      if ((*command)["action"] == unanswered) continue;
      bridge->resolve((*command)["id"].get<std::uint64_t>(), script(*command));
      after_answer(*command);
    }
  }

  // The actions received, in order.
  std::vector<std::string> actions() {
    std::lock_guard lock(mutex);
    std::vector<std::string> names;
    names.reserve(commands.size());
    for (const auto& command : commands) names.push_back(command["action"].get<std::string>());
    return names;
  }

  nlohmann::json args_of(std::size_t index) {
    std::lock_guard lock(mutex);
    return commands.at(index)["args"];
  }
};

}  // namespace tavolen::core::testing
