/*
 * Reduces a payload to a short fixed-length key by hashing its serialized text, so payloads that
 * serialize alike share a key.
 */
#include "core/approval_queue/approval_fingerprint.h"

#include <cstdio>

#include "jsonrpc/json_writer.h"

namespace tavolen::core::approval_queue {

std::uint64_t fnv1a_64(std::string_view bytes) {
  std::uint64_t hash = 14695981039346656037ULL;
  for (unsigned char byte : bytes) {
    hash ^= byte;
    hash *= 1099511628211ULL;
  }
  return hash;
}

std::string approval_fingerprint(const nlohmann::json& payload) {
  // Sixteen digits plus the terminating null; short values are padded with leading zeros.
  char digits[17];
  std::snprintf(digits, sizeof digits, "%016llx",
                static_cast<unsigned long long>(fnv1a_64(jsonrpc::write_json(payload))));
  return digits;
}

}  // namespace tavolen::core::approval_queue
