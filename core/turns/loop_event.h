#pragma once

#include "core/task_loop/turn_event.h"

namespace tavolen::core::turns {

// What the model-and-tool loop of one turn reports, in order, on its event
// channel: the task loop's own events. The owner of the turn turns these into
// transcript items and "turn/event" notifications.
namespace loop_event = task_loop::turn_event;
using LoopEvent = task_loop::TurnEvent;

}  // namespace tavolen::core::turns
