#pragma once

#include <optional>
#include <string>
#include <vector>

#include "jsonrpc/lenient_mapper.h"
#include "jsonrpc/record_reader.h"

namespace tavolen::protocol {

// Params of the model-choice methods, read by the lenient rules: a member
// that is not a string reads as absent, and a choice without a thread is
// the default one.

// Params of "model/get".
struct ModelGetParams {
  static constexpr jsonrpc::ParamsRule kParamsRule = jsonrpc::ParamsRule::kAbsentReadsAsEmpty;
  std::optional<std::string> thread_id;
  friend bool operator==(const ModelGetParams&, const ModelGetParams&) = default;
};

// Params of "model/set": what is given is stored, what is left out stays.
struct ModelSetParams {
  static constexpr jsonrpc::ParamsRule kParamsRule = jsonrpc::ParamsRule::kAbsentReadsAsEmpty;
  std::optional<std::string> thread_id;
  std::optional<std::string> model;
  std::optional<std::string> think_mode;
  friend bool operator==(const ModelSetParams&, const ModelSetParams&) = default;
};

// One model the user may choose, or one think mode.
struct ModelChoiceOption {
  std::string id;
  std::string label;
  std::optional<std::string> provider;  // models only
};

// The result of "model/get" and "model/set": the choice in force and the
// options offered.
struct ModelChoiceResult {
  std::string model;
  std::string think_mode;
  std::vector<ModelChoiceOption> models;
  std::vector<ModelChoiceOption> think_modes;
};

bool from_json(const jsonrpc::Value& value, ModelGetParams& out, jsonrpc::Path path);
bool from_json(const jsonrpc::Value& value, ModelSetParams& out, jsonrpc::Path path);
jsonrpc::Value to_json(const ModelChoiceOption& option);
jsonrpc::Value to_json(const ModelChoiceResult& result);

}  // namespace tavolen::protocol
