#pragma once

#include <functional>
#include <mutex>
#include <optional>
#include <vector>

#include "client/core_client.h"

namespace tavolen::app {

// Where the page's commands find the core client. The window loads its page
// while the core boots, so a command may come before the link stands: once
// a link is expected, such a command waits for it instead of failing, and
// goes on when the client is registered (or finds none when the boot
// failed). Without an expected link a command finds none at once.
class CoreClientSlot {
 public:
  using Use = std::function<void(std::optional<client::CoreClient>)>;

  // A link is on its way: from now on `with_client` waits for it.
  void expect();

  // Registers the client (a second registration is ignored) and hands it to
  // the waiting uses, in the order they came, on the calling thread.
  void fill(client::CoreClient client);

  // The expected link will not come: the waiting uses get none, as every
  // later one does.
  void abandon();

  // The registered client, or none (also while a link is expected).
  std::optional<client::CoreClient> get() const;

  // Calls `use` with the client, or with none: at once unless a link is
  // expected, else when it is registered or abandoned. Uses that wait run
  // in their order, before any later one.
  void with_client(Use use);

 private:
  void settle(const std::optional<client::CoreClient>& client);

  mutable std::mutex mutex_;
  std::optional<client::CoreClient> client_;
  bool expected_ = false;  // a link is on its way, or its waiters still run
  std::vector<Use> waiting_;
};

}  // namespace tavolen::app
