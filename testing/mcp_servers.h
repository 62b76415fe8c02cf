#pragma once

#include <string>
#include <vector>

namespace tavolen::testing {

// How tests start the MCP servers under testing/mcp-servers (installed by
// scripts/setup): a program and its arguments.
struct McpServerLaunch {
  std::string program;
  std::vector<std::string> args;
};

// Node.js: $NODE when set, else /usr/bin/node when present, else "node" on PATH.
std::string node_program();

// The real "everything" reference server, speaking over standard I/O.
McpServerLaunch everything_server();

// The real file-system server, allowed to serve `root`.
McpServerLaunch filesystem_server(const std::string& root);

// The scripted fake server in the given mode (see fake_mcp_server.js).
McpServerLaunch fake_mcp_server(const std::string& mode, std::vector<std::string> extra = {});

// Empty when the installed servers are there; otherwise what is missing and
// how to install it (for the failure message).
std::string missing_mcp_servers();

}  // namespace tavolen::testing
