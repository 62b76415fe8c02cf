#pragma once

#include "core/server/method_table.h"
#include "protocol/session/initialize.h"

namespace tavolen::core::server {

// What the handshake answers with: the identity and capabilities the core
// was built with.
struct SessionDeps {
  protocol::ServerInfo server_info{};
  protocol::ServerCapabilities capabilities{};
};

// Binds "initialize" and "initialized". The handshake leaves no state
// behind: a repeated "initialize" is answered afresh from `deps`.
void bind_session_methods(MethodTable& methods, SessionDeps deps);

}  // namespace tavolen::core::server
