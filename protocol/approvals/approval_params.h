#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "jsonrpc/lenient_mapper.h"
#include "jsonrpc/record_reader.h"

namespace tavolen::protocol {

// Params of the approval-queue methods, read by the lenient rules
// (jsonrpc::LenientMapper): a member of another type reads as absent.

// Params of "approvals/list": the status to keep, all items when none.
struct ApprovalsListParams {
  static constexpr jsonrpc::ParamsRule kParamsRule = jsonrpc::ParamsRule::kAbsentReadsAsEmpty;
  std::optional<std::string> status;
  friend bool operator==(const ApprovalsListParams&, const ApprovalsListParams&) = default;
};

// Params of "approvals/respond". Only the item's id is read up front: the
// action is checked once the item's kind says which actions it takes, and a
// tool call's approval reads `reason` and `editedInput`, other items
// `payload`. Left-out params answer "missing params"; null params read as
// no members.
struct ApprovalsRespondParams {
  static constexpr jsonrpc::ParamsRule kParamsRule = jsonrpc::ParamsRule::kNullReadsAsEmpty;
  std::int64_t id = 0;
  std::optional<std::string> action;
  std::optional<std::string> reason;
  std::optional<jsonrpc::Value> edited_input;
  std::optional<jsonrpc::Value> payload;
  friend bool operator==(const ApprovalsRespondParams&, const ApprovalsRespondParams&) = default;
};

bool from_json(const jsonrpc::Value& value, ApprovalsListParams& out, jsonrpc::Path path);
bool from_json(const jsonrpc::Value& value, ApprovalsRespondParams& out, jsonrpc::Path path);

}  // namespace tavolen::protocol
