/*
 * Reads the params of the model-choice methods and writes their shared result. The result writer
 * calls the option writer for each model and think mode, so both lists have the same shape.
 */
#include "protocol/models/model_params.h"

namespace tavolen::protocol {

bool from_json(const jsonrpc::Value& value, ModelGetParams& out, jsonrpc::Path path) {
  jsonrpc::LenientMapper o(value, path);
  return o.map("threadId", out.thread_id);
}

bool from_json(const jsonrpc::Value& value, ModelSetParams& out, jsonrpc::Path path) {
  jsonrpc::LenientMapper o(value, path);
  return o.map("threadId", out.thread_id) && o.map("model", out.model) &&
         o.map("thinkMode", out.think_mode);
}

jsonrpc::Value to_json(const ModelChoiceOption& option) {
  jsonrpc::Value written{{"id", option.id}, {"label", option.label}};
  // Without a provider the member is left out, not written as null.
  if (option.provider) written["provider"] = *option.provider;
  return written;
}

jsonrpc::Value to_json(const ModelChoiceResult& result) {
  // Starting from an array keeps the member a list even when there are no options.
  jsonrpc::Value models = jsonrpc::Value::array();
  for (const auto& option : result.models) models.push_back(to_json(option));
  jsonrpc::Value modes = jsonrpc::Value::array();
  for (const auto& option : result.think_modes) modes.push_back(to_json(option));
  return jsonrpc::Value{{"model", result.model},
                        {"thinkMode", result.think_mode},
                        {"models", std::move(models)},
                        {"thinkModes", std::move(modes)}};
}

}  // namespace tavolen::protocol
