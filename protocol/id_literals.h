#pragma once

#include <cstddef>
#include <string_view>

#include "protocol/ids.h"

// Ids written out in tests and fixed tables: "agent:root"_agent.
namespace tavolen::protocol::id_literals {

inline AgentId operator""_agent(const char* text, std::size_t size) {
  return AgentId(std::string_view(text, size));
}

inline ThreadId operator""_thread(const char* text, std::size_t size) {
  return ThreadId(std::string_view(text, size));
}

}  // namespace tavolen::protocol::id_literals
