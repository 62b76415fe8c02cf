/*
 * Converts triggers to JSON objects tagged by kind and back. Reading works inwards: the object,
 * its `kind`, then the one text member that cron and event need, and the first failure ends it
 * with an error. A cron spec is accepted as any string; one that does not parse shows only later,
 * as a trigger without a next fire time.
 */
#include "core/workflows/trigger.h"

#include <array>

#include "base/try.h"
#include "jsonrpc/read_errors.h"

namespace tavolen::core::workflows {
namespace {

// Must keep the order of the alternatives in `Trigger::value`, because `kind()` looks names up by
// variant index: a Cron has index 1 and reads "cron".
constexpr std::array<std::string_view, 4> kKinds = {"once", "cron", "event", "manual"};

// A trigger the reader refuses, shown by `description` (no place in the text).
std::unexpected<jsonrpc::JsonError> trigger_refused(std::string description) {
  return std::unexpected(jsonrpc::JsonError{std::move(description)});
}

// The text of a member that a kind requires.
std::expected<std::string, jsonrpc::JsonError> required_text(
    const nlohmann::json& object, std::string_view key, const jsonrpc::ParsedJson& parsed,
    const nlohmann::json::json_pointer& pointer) {
  // A json object holds one value per key, so a repeat can only be learned from `parsed`, at the
  // place `pointer` names.
  if (parsed.has_duplicate(pointer, key)) {
    return trigger_refused("duplicate field `" + std::string(key) + "`");
  }
  const auto member = object.find(key);
  if (member == object.end()) return trigger_refused(jsonrpc::missing_field_error(key));
  if (!member->is_string()) {
    return trigger_refused(jsonrpc::invalid_type_error(*member, "a string"));
  }
  return member->get<std::string>();
}

}  // namespace

std::string_view Trigger::kind() const { return kKinds[value.index()]; }

nlohmann::json Trigger::to_json() const {
  nlohmann::json object = {{"kind", kind()}};
  // Once and Manual carry no data, so their object has the kind alone.
  if (const auto* cron = std::get_if<Cron>(&value)) object["spec"] = cron->spec;
  if (const auto* event = std::get_if<Event>(&value)) object["topic"] = event->topic;
  return object;
}

std::expected<Trigger, jsonrpc::JsonError> read_trigger(
    const nlohmann::json& value, const jsonrpc::ParsedJson& parsed,
    const nlohmann::json::json_pointer& pointer) {
  if (!value.is_object()) {
    return trigger_refused(jsonrpc::invalid_type_error(value, "internally tagged enum Trigger"));
  }
  if (parsed.has_duplicate(pointer, "kind")) return trigger_refused("duplicate field `kind`");
  const auto tag = value.find("kind");
  if (tag == value.end()) return trigger_refused(jsonrpc::missing_field_error("kind"));
  if (!tag->is_string()) {
    return trigger_refused(jsonrpc::invalid_type_error(*tag, "variant identifier"));
  }
  // A reference into `value`, not a copy.
  const auto& kind = tag->get_ref<const std::string&>();
  if (kind == "once") return Trigger{Trigger::Once{}};
  if (kind == "manual") return Trigger{Trigger::Manual{}};
  if (kind == "cron") {
    // TRY leaves the function with the error when the member is missing, repeated or not a string.
    return Trigger{Trigger::Cron{TRY(required_text(value, "spec", parsed, pointer))}};
  }
  if (kind == "event") {
    return Trigger{Trigger::Event{TRY(required_text(value, "topic", parsed, pointer))}};
  }
  // Kinds are compared exactly, so "Cron" ends here too; the error is given the accepted names.
  return trigger_refused(jsonrpc::unknown_variant_error(kind, kKinds));
}

}  // namespace tavolen::core::workflows
