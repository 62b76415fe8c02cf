#pragma once

#include <functional>
#include <memory>
#include <mutex>
#include <nlohmann/json.hpp>
#include <string>
#include <utility>

#include "base/error.h"

namespace tavolen::app {

// How one interface invocation is answered: once, with a JSON value or with
// an error text. Copies share the answer; only the first answer counts.
// Safe to answer from any thread; the receiving side delivers the answer to
// the page on its own thread.
class Resolver {
 public:
  // Receives (true, value) or (false, the error text as a JSON string).
  using Deliver = std::function<void(bool ok, nlohmann::json value)>;

  explicit Resolver(Deliver deliver) : state_(std::make_shared<State>(std::move(deliver))) {}

  void resolve(nlohmann::json value) const { answer(true, std::move(value)); }
  void reject(std::string text) const { answer(false, nlohmann::json(std::move(text))); }
  // Rejects with the error's display text.
  void reject(const base::Error& error) const { reject(error.to_string()); }

 private:
  struct State {
    explicit State(Deliver deliver) : deliver(std::move(deliver)) {}
    std::mutex mutex;
    Deliver deliver;  // emptied by the first answer
  };

  void answer(bool ok, nlohmann::json value) const {
    Deliver deliver;
    {
      std::lock_guard lock(state_->mutex);
      deliver = std::exchange(state_->deliver, nullptr);
    }
    if (deliver) deliver(ok, std::move(value));
  }

  std::shared_ptr<State> state_;
};

}  // namespace tavolen::app
