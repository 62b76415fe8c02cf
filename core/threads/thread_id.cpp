/*
 * Builds thread ids by setting the prefix before a UUID's undashed hexadecimal text, given or
 * fresh.
 */
#include "core/threads/thread_id.h"

#include <string>

namespace tavolen::core::threads {

protocol::ThreadId thread_id_from(const runtime::UuidV7& uuid) {
  return protocol::ThreadId(std::string(kThreadIdPrefix) + uuid.simple());
}

protocol::ThreadId new_thread_id() { return thread_id_from(runtime::new_uuid_v7()); }

}  // namespace tavolen::core::threads
