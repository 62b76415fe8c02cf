#pragma once

#include <cstdint>
#include <expected>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "core/error.h"
#include "core/storage/statement.h"

namespace tavolen::core::widget_data {

// One stored data point of a widget series, as its row holds it.
struct WidgetDataRow {
  std::int64_t ts = 0;
  std::string payload;  // JSON text, as stored
  friend bool operator==(const WidgetDataRow&, const WidgetDataRow&) = default;
};

// Every row of a series query (columns ts, payload_json), in the query's
// order; the first row that fails ends the read with its error.
std::expected<std::vector<WidgetDataRow>, Error> collect_widget_data_rows(
    storage::Statement& query);

// Each point as {"payload", "ts"}: the payload parsed as JSON (null when its
// text is not one JSON document), in the same order.
std::vector<nlohmann::json> widget_point_to_json(std::vector<WidgetDataRow> rows);

}  // namespace tavolen::core::widget_data
