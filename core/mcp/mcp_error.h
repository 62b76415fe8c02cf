#pragma once

#include <string>
#include <string_view>

#include "base/error.h"

namespace tavolen::core::mcp {

// MCP failures as the system's one error value. The kinds used here add no
// display prefix, so each error is shown by exactly its text, as tool results
// and logs have always carried it.

// A server's error answer ("MCP error -32602: ...").
inline base::Error rpc_failure(std::string text) {
  return base::Error::with_text(base::Error::Kind::Rpc, std::move(text));
}

// The connection to a server: closed, silent past a time-out, or sending
// lines that are not messages.
inline base::Error connection_failure(std::string text) {
  return base::Error::with_text(base::Error::Kind::Transport, std::move(text));
}

// A child that could not be started, by the operating system's text.
inline base::Error start_failure(std::string text) {
  return base::Error::with_text(base::Error::Kind::Io, std::move(text));
}

// A call the user stopped.
inline base::Error stopped_failure(std::string text) {
  return base::Error::with_text(base::Error::Kind::Canceled, std::move(text));
}

// Anything else: a malformed server spec or answer, an unknown server.
inline base::Error mcp_failure(std::string text) {
  return base::Error::with_text(base::Error::Kind::Internal, std::move(text));
}

// The same error with `context` in front of its text ("initialize failed: ").
inline base::Error with_context(std::string_view context, const base::Error& error) {
  return base::Error::with_text(error.kind(), std::string(context) + error.own_text());
}

}  // namespace tavolen::core::mcp
