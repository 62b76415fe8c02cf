#pragma once

#include <cstdint>
#include <nlohmann/json.hpp>
#include <string>
#include <string_view>

namespace tavolen::core::approval_queue {

// 64-bit FNV-1a of the bytes.
std::uint64_t fnv1a_64(std::string_view bytes);

// The tombstone fingerprint of a payload: FNV-1a over its compact JSON text
// (exactly what payload_json stores), as 16 lower-case hexadecimal digits.
std::string approval_fingerprint(const nlohmann::json& payload);

}  // namespace tavolen::core::approval_queue
