#pragma once

#include <expected>

#include "core/http/http_client.h"
#include "core/model_client/model_error.h"
#include "core/model_client/model_event_stream.h"
#include "core/model_client/prepared_request.h"
#include "runtime/executor.h"

namespace tavolen::core::model_client {

// Sends a prepared model call through the HTTP client and completes once the
// response status is known:
// - the request cannot be built or sent: ModelError::Http with the HTTP
//   layer's text;
// - a status outside 200..299: ModelError::Api with the status and the
//   provider's message read from the whole body;
// - otherwise the event stream over the body, fed as bytes arrive.
// No retry; the request's limits bound its waits. Dropping the call or the
// stream aborts the transfer.
runtime::Awaitable<std::expected<ModelEventStream, ModelError>> send_model_request(
    http::HttpClient& client, PreparedModelRequest request);

}  // namespace tavolen::core::model_client
