#pragma once

#include <string_view>

#include "protocol/ids.h"
#include "runtime/uuid_v7.h"

namespace tavolen::core::threads {

inline constexpr std::string_view kThreadIdPrefix = "th_";

// A new thread's id: "th_" and the 32 lowercase hexadecimal digits of a
// fresh time-ordered UUID, so a thread made in a later millisecond sorts
// after one made earlier.
protocol::ThreadId new_thread_id();

// The thread id that a given UUID names.
protocol::ThreadId thread_id_from(const runtime::UuidV7& uuid);

}  // namespace tavolen::core::threads
