/*
 * Keeps widget points in the widget_data table and tells subscribers which series grew. A write
 * turns the payload into JSON text, inserts the row and then sends the series name; a read hands
 * the selected rows to the shared row helpers. The channel carries names without points, so a
 * subscriber that wants the data calls read() afterwards.
 */
#include "core/widget_data/widget_data_store.h"

#include "base/try.h"
#include "core/storage/statement.h"
#include "core/widget_data/widget_data_rows.h"
#include "jsonrpc/json_writer.h"

namespace tavolen::core::widget_data {

WidgetDataStore::WidgetDataStore(storage::Db db)
    : db_(std::move(db)),
      // The first receiver is dropped at once: the store keeps none.
      changes_(runtime::broadcast<std::string>({}, kWidgetDataChangeCapacity).first) {}

std::expected<std::vector<nlohmann::json>, Error> WidgetDataStore::read(const std::string& name,
                                                                        std::int64_t limit) const {
  return db_.with_connection(
      [&](sqlite3* connection) -> std::expected<std::vector<nlohmann::json>, Error> {
        auto query = TRY(storage::Statement::prepare(connection,
                                                     "SELECT ts, payload_json FROM widget_data\n"
                                                     "                 WHERE name = ?1 ORDER BY ts "
                                                     "DESC LIMIT ?2"));
        // SQLite takes a negative LIMIT as no limit and zero as no rows, so the caller's number is
        // bound unchanged.
        TRY(query.bind_all(name, limit));
        return widget_point_to_json(TRY(collect_widget_data_rows(query)));
      });
}

std::expected<void, Error> WidgetDataStore::write(const std::string& name,
                                                  const nlohmann::json& payload,
                                                  std::int64_t ts) const {
  const std::string text = jsonrpc::write_json(payload);
  // A plain insert: a second point with the same name and time stamp becomes another row.
  TRY(db_.with_connection([&](sqlite3* connection) {
    return storage::run_statement(
        connection, "INSERT INTO widget_data(name, ts, payload_json) VALUES (?1, ?2, ?3)", name, ts,
        text);
  }));
  // A failed insert has already returned through TRY, so a name is sent just for a stored point.
  changes_.send(name);
  return {};
}

}  // namespace tavolen::core::widget_data
