/*
 * Writes ownership records as JSON; a snapshot wraps its records in a "resources" member, each
 * written by the overload for a single record.
 */
#include "protocol/resources/ownership_records.h"

#include "jsonrpc/record_writer.h"

namespace tavolen::protocol {

jsonrpc::Value to_json(const OwnershipRecord& record) {
  return jsonrpc::Value{
      {"resourceId", record.resource_id}, {"owner", record.owner}, {"group", record.group}};
}

jsonrpc::Value to_json(const ResourceOwnershipSnapshot& snapshot) {
  return jsonrpc::Value{{"resources", jsonrpc::list_of(snapshot.resources)}};
}

}  // namespace tavolen::protocol
