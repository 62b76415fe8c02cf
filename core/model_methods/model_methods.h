#pragma once

#include "core/server/method_table.h"
#include "core/turn_machinery/model_choice.h"
#include "protocol/models/model_params.h"

namespace tavolen::core::model_methods {

// "model/get": the model and think mode in force for the thread (or the
// defaults), with the models of the enabled providers and every think mode.
server::RequestResult model_get(const turn_machinery::ModelDeps& deps,
                                const protocol::ModelGetParams& params);
// "model/set": stores the thread's (or the default) model and think mode,
// each checked first, then answers as "model/get" does.
server::RequestResult model_set(const turn_machinery::ModelDeps& deps,
                                const protocol::ModelSetParams& params);

// Binds "model/get" and "model/set".
void bind_model_methods(server::MethodTable& methods, turn_machinery::ModelDeps deps);

}  // namespace tavolen::core::model_methods
