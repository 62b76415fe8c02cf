/*
 * Reads a widget series from a query and turns it into JSON points, in two steps joined by a
 * vector of rows.
 */
#include "core/widget_data/widget_data_rows.h"

#include "base/try.h"
#include "core/storage/text_column.h"

namespace tavolen::core::widget_data {

std::expected<std::vector<WidgetDataRow>, Error> collect_widget_data_rows(
    storage::Statement& query) {
  std::vector<WidgetDataRow> rows;
  rows.reserve(4);
  // A failing step or column returns from the function at once, and the rows read so far are
  // dropped.
  while (TRY(query.step())) {
    rows.push_back({TRY(query.integer(0)), TRY(storage::utf8_text(query, 1))});
  }
  return rows;
}

std::vector<nlohmann::json> widget_point_to_json(std::vector<WidgetDataRow> rows) {
  std::vector<nlohmann::json> points;
  points.reserve(rows.size());
  for (auto& row : rows) {
    nlohmann::json point = nlohmann::json::object();
    point["ts"] = row.ts;
    point["payload"] = storage::stored_json_or_null(row.payload);
    points.push_back(std::move(point));
    // Swapping with an empty string frees the stored text right away, so a long series is not held
    // in full both as text and as parsed JSON.
    std::string().swap(row.payload);
  }
  return points;
}

}  // namespace tavolen::core::widget_data
