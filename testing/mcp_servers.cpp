/*
 * Builds the command lines with which tests launch Node.js servers, from paths under a source
 * directory fixed at compile time. Nothing is started here: callers get a program and its
 * arguments. The check for installed packages looks at the same entry files that the launches
 * name, so the two cannot disagree about a path.
 */
#include "testing/mcp_servers.h"

#include <cstdlib>
#include <filesystem>

namespace tavolen::testing {

namespace {

std::filesystem::path servers_dir() {
  return std::filesystem::path(TAVOLEN_SOURCE_DIR) / "testing" / "mcp-servers";
}

std::filesystem::path package_entry(const char* package, const char* entry) {
  return servers_dir() / "node_modules" / "@modelcontextprotocol" / package / "dist" / entry;
}

}  // namespace

std::string node_program() {
  // An empty NODE counts as unset; any other value is taken without checking that the file exists.
  if (const char* node = std::getenv("NODE"); node && *node) return node;
  if (std::filesystem::exists("/usr/bin/node")) return "/usr/bin/node";
  return "node";
}

McpServerLaunch everything_server() {
  return {node_program(), {package_entry("server-everything", "index.js").string(), "stdio"}};
}

McpServerLaunch filesystem_server(const std::string& root) {
  return {node_program(), {package_entry("server-filesystem", "index.js").string(), root}};
}

McpServerLaunch fake_mcp_server(const std::string& mode, std::vector<std::string> extra) {
  std::vector<std::string> args{(servers_dir() / "fake_mcp_server.js").string(), mode};
  // Extra arguments follow the mode, in the order given.
  args.insert(args.end(), extra.begin(), extra.end());
  return {node_program(), std::move(args)};
}

std::string missing_mcp_servers() {
  for (const char* package : {"server-everything", "server-filesystem"}) {
    // Stops at the first package not found, so the message names one even when both are absent.
    if (!std::filesystem::exists(package_entry(package, "index.js"))) {
      return std::string("@modelcontextprotocol/") + package +
             " is not installed under testing/mcp-servers: run scripts/setup";
    }
  }
  return {};
}

}  // namespace tavolen::testing
