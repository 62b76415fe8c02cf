#pragma once

// The JSON value of a stream event as the event reader holds it. Declared
// apart, so that headers name it without the parser's large header.
namespace simdjson::dom {
class element;
}  // namespace simdjson::dom

namespace tavolen::core::model_client {

using EventValue = simdjson::dom::element;

}  // namespace tavolen::core::model_client
