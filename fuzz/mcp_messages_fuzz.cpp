// fuzz-library: tavolen_core_mcp
// An MCP server's standard output, line by line, through the client's message
// reader, then answers and results as the client handles them: a refused line
// says why, our answer to a request reads back as a response, and a tool list
// never holds more tools than the server listed.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <nlohmann/json.hpp>
#include <string>
#include <string_view>

#include "core/mcp/server_message.h"
#include "jsonrpc/json_writer.h"

namespace {

using namespace tavolen::core::mcp;
using nlohmann::json;

void check_answer(const ServerRequest& request) {
  const json answer{{"jsonrpc", "2.0"}, {"id", request.id}, {"result", json::object()}};
  auto read = read_server_line(tavolen::jsonrpc::write_json(answer));
  if (!read) std::abort();
  const auto& message = *read;
  if (!message || !std::holds_alternative<ServerResponse>(*message)) std::abort();
}

void check_result(const ServerResponse& response) {
  if (!response.result) {
    if (!response.result.error().to_string().starts_with("MCP error")) std::abort();
    return;
  }
  const json& result = *response.result;
  if (auto tools = read_tool_list(result)) {
    if (tools->size() > result.at("tools").size()) std::abort();
  } else if (tools.error().to_string().empty()) {
    std::abort();
  }
  if (auto valid = check_initialize_result(result); !valid && valid.error().to_string().empty())
    std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string_view output(reinterpret_cast<const char*>(data), size);
  // Only whole lines are read: a last line without its line feed is never seen.
  for (std::size_t end = output.find('\n'); end != std::string_view::npos;
       end = output.find('\n')) {
    auto message = read_server_line(output.substr(0, end));
    output.remove_prefix(end + 1);
    if (!message) {
      if (message.error().to_string().empty()) std::abort();
      return 0;  // the connection ends here
    }
    const auto& line = *message;
    if (!line) continue;
    if (const auto* request = std::get_if<ServerRequest>(&*line)) {
      check_answer(*request);
    } else if (const auto* response = std::get_if<ServerResponse>(&*line)) {
      check_result(*response);
    }
  }
  return 0;
}
