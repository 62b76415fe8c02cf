#pragma once

#include <expected>
#include <optional>
#include <utility>

#include "core/server/method_table.h"
#include "jsonrpc/record_reader.h"

namespace tavolen::testing {

// Reads `params` as the method table does before it calls a typed handler
// (by the record's own rule), then answers with `answer(record)`; a failed
// read is the answer. For tests of a method's answering function that give
// the params as JSON.
template <class Params, class Answer>
core::server::RequestResult read_then_answer(const std::optional<jsonrpc::Value>& params,
                                             Answer&& answer) {
  auto record = jsonrpc::read_params_by_rule<Params>(params);
  if (!record) return std::unexpected(std::move(record).error());
  return std::forward<Answer>(answer)(std::move(*record));
}

}  // namespace tavolen::testing
