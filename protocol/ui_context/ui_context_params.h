#pragma once

#include <optional>

#include "jsonrpc/lenient_mapper.h"
#include "jsonrpc/record_reader.h"

namespace tavolen::protocol {

// Params of "ui_context/set": the interface's report of what the user has
// open, merged member by member into what the core holds (a null member
// removes it), so each sender names only its own part. The report is kept
// as given, members the core does not know included; none (or null params)
// is no report. Its reader names the members the core reads back from the
// merged report: "editors", "terminals", "taskGoalEditing", "browserTabs"
// and "activeByGroup".
struct UiContextSetParams {
  static constexpr jsonrpc::ParamsRule kParamsRule = jsonrpc::ParamsRule::kAbsentReadsAsNull;
  std::optional<jsonrpc::Value> report;
  friend bool operator==(const UiContextSetParams&, const UiContextSetParams&) = default;
};

bool from_json(const jsonrpc::Value& value, UiContextSetParams& out, jsonrpc::Path path);

}  // namespace tavolen::protocol
