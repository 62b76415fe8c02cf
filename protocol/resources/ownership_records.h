#pragma once

#include <string>
#include <vector>

#include "jsonrpc/record_reader.h"

namespace tavolen::protocol {

// Who owns which resource, as "resource/ownership" notifications and the
// ownership methods write it: members in byte order.

struct OwnershipRecord {
  std::string resource_id;
  std::string owner;
  std::string group;
};

struct ResourceOwnershipSnapshot {
  std::vector<OwnershipRecord> resources;
};

jsonrpc::Value to_json(const OwnershipRecord& record);
jsonrpc::Value to_json(const ResourceOwnershipSnapshot& snapshot);

}  // namespace tavolen::protocol
