/*
 * Answers the dashboard's requests for the layout, widget data and code-mode cells from up to
 * three stores. A bound method gets its parsed params, checks that its store is present, makes its
 * store call and turns the result into JSON or a JSON-RPC error. Params are read before the
 * handler runs, so bad params are reported even when the store is absent. The handlers keep no
 * state of their own; what lasts between requests is in the stores.
 */
#include "core/dashboard/dashboard_methods.h"

#include <algorithm>
#include <cstdint>
#include <limits>
#include <string>

#include "base/wall_clock.h"
#include "core/server/method_answers.h"
#include "protocol/dashboard/dashboard_params.h"
#include "protocol/dashboard/dashboard_results.h"
#include "protocol/ui_layout/layout_snapshot_summary.h"

namespace tavolen::core::dashboard {
namespace {

using jsonrpc::JsonRpcErrorObject;
using jsonrpc::Value;
using protocol::to_json;
using server::RequestResult;

// Used when a request gives no limit, both for layout snapshots and for widget rows.
constexpr std::uint64_t kDefaultLimit = 50;

// For requests the caller can correct. Errors from the stores go through server::failed instead.
RequestResult invalid(std::string message) {
  return std::unexpected(JsonRpcErrorObject::invalid_params(std::move(message)));
}

// Shared by get, patch and revert, so a client that changes the layout gets the resulting layout
// and its version back without a second request.
RequestResult layout_answer(std::int64_t version, const ui_layout::UiLayout& layout) {
  return to_json(protocol::UiLayoutResponse{layout.serialize(), version});
}

template <class Store>
using StoreOf = std::optional<Store>;

// ---- the layout ----

const char* const kNoLayoutStore = "this server has no UI layout store";

RequestResult get_layout(const StoreOf<ui_layout::UiLayoutStore>& store) {
  if (!store) return server::failed(server::missing(kNoLayoutStore));
  auto current = store->current();
  if (!current) return server::failed(current.error());
  return layout_answer(current->first, current->second);
}

RequestResult patch_layout(const StoreOf<ui_layout::UiLayoutStore>& store,
                           const protocol::UiLayoutPatchParams& params) {
  if (!store) return server::failed(server::missing(kNoLayoutStore));
  // The reason is kept with the snapshot and shown in the snapshot list, so a patch without one
  // gets a fixed text.
  auto patched = store->apply_patch(params.patch, params.reason.value_or("edit layout"),
                                    base::wall_clock_ms());
  if (!patched) return server::failed(patched.error());
  return layout_answer(patched->first, patched->second);
}

RequestResult list_snapshots(const StoreOf<ui_layout::UiLayoutStore>& store,
                             const protocol::UiLayoutSnapshotsListParams& params) {
  if (!store) return server::failed(server::missing(kNoLayoutStore));
  auto listed =
      store->list_snapshots(static_cast<std::size_t>(params.limit.value_or(kDefaultLimit)));
  if (!listed) return server::failed(listed.error());
  Value entries = Value::array();
  for (const auto& summary : *listed) {
    // A creation time beyond 64 bits fails the whole answer: no partial list.
    auto entry =
        to_json(protocol::SnapshotSummary{summary.version, summary.created_at_ms, summary.reason});
    if (!entry) return server::failed(server::internal_error(entry.error().own_text()));
    entries.push_back(std::move(*entry));
  }
  return entries;
}

RequestResult revert_layout(const StoreOf<ui_layout::UiLayoutStore>& store,
                            const protocol::UiLayoutRevertParams& params) {
  if (!store) return server::failed(server::missing(kNoLayoutStore));
  auto reverted = store->revert(params.snapshot_version, base::wall_clock_ms());
  if (!reverted) return server::failed(reverted.error());
  return layout_answer(reverted->first, reverted->second);
}

// ---- widget data ----

RequestResult read_widget_data(const StoreOf<widget_data::WidgetDataStore>& store,
                               const protocol::WidgetDataReadParams& params) {
  if (!store) return server::failed(server::missing("no widget data store"));
  // The store takes a signed limit. Without the cap, a request for 9223372036854775808 rows would
  // turn negative in the cast; with it, the limit becomes 9223372036854775807.
  const auto bounded = static_cast<std::int64_t>(std::min<std::uint64_t>(
      params.limit.value_or(kDefaultLimit), std::numeric_limits<std::int64_t>::max()));
  auto rows = store->read(params.name, bounded);
  if (!rows) return server::failed(rows.error());
  return to_json(protocol::WidgetDataRowsResponse{std::move(*rows)});
}

// ---- code-mode cells ----

const char* const kNoCodeModeStore = "no code-mode store";

RequestResult get_cell(const StoreOf<code_mode::CodeModeStore>& store,
                       const protocol::CodeModeGetParams& params) {
  if (!store) return server::failed(server::missing(kNoCodeModeStore));
  auto cell = store->get(params.cell_id);
  // An unknown id is the caller's mistake and is answered as invalid params, unlike the absent
  // store above.
  if (!cell) return invalid("no such cell: " + params.cell_id);
  // Stays empty for a cell that has no scene yet, which the answer shows as null.
  std::optional<Value> scene;
  if (cell->scene) scene = cell->scene->serialize();
  return to_json(protocol::CodeCellResponse{params.cell_id, cell->code, cell->error,
                                            std::move(scene),
                                            std::string(code_mode::to_string(cell->status))});
}

// The scene's reader refuses a member the request's text gave twice, which
// the parsed params no longer show.
RequestResult report_cell(const StoreOf<code_mode::CodeModeStore>& store,
                          const protocol::CodeModeReportParams& params,
                          const jsonrpc::RepeatedMembers& repeated) {
  if (!store) return server::failed(server::missing(kNoCodeModeStore));
  // A null scene counts as not given, so the error beside it is looked at. A real scene wins, and
  // an error sent with it is ignored.
  if (params.scene && !params.scene->is_null()) {
    // The scene's reader names places from the scene's own root, while the repeated members are
    // recorded from the root of the params. The prefix joins the two: "/ops/0" in the scene is
    // looked up as "/scene/ops/0".
    const auto given_twice = [&repeated](const nlohmann::json::json_pointer& object,
                                         std::string_view name) {
      return repeated.contains(nlohmann::json::json_pointer("/scene") / object, name);
    };
    auto read = tavolen::code_mode::Scene::from_value(*params.scene, given_twice);
    // A scene that cannot be read is refused before the store is touched, so the cell keeps its
    // state and can be reported again.
    if (!read) return invalid(std::move(read).error());
    store->report(params.cell_id, std::move(*read));
    return Value(nullptr);
  }
  if (params.error) {
    store->report_error(params.cell_id, *params.error);
    return Value(nullptr);
  }
  // Reached when the scene is absent or null and there is no error either; the cell is left
  // unchanged.
  return invalid("report needs a `scene` or an `error`");
}

// Binds a method whose handler takes its store and its params record.
template <class Params, class Store, class Answer>
void bind_on_store(server::MethodTable& methods, const char* method, const Store& store,
                   Answer answer) {
  // Store and handler are captured by value because the lambda stays in the method table after
  // this call, and after the caller's DashboardDeps may be gone.
  methods.bind<Params>(method,
                       [store, answer](const Params& params) { return answer(store, params); });
}

}  // namespace

void bind_dashboard_methods(server::MethodTable& methods, const DashboardDeps& deps) {
  const auto& layout = deps.ui_layout;
  // Bound directly because its handler takes no params record, which bind_on_store would pass on.
  methods.bind<jsonrpc::NoParams>("ui_layout/get",
                                  [layout](jsonrpc::NoParams) { return get_layout(layout); });
  bind_on_store<protocol::UiLayoutPatchParams>(methods, "ui_layout/patch", layout, patch_layout);
  bind_on_store<protocol::UiLayoutSnapshotsListParams>(methods, "ui_layout/snapshots/list", layout,
                                                       list_snapshots);
  bind_on_store<protocol::UiLayoutRevertParams>(methods, "ui_layout/revert", layout, revert_layout);
  bind_on_store<protocol::WidgetDataReadParams>(methods, "widget_data/read", deps.widget_data,
                                                read_widget_data);
  bind_on_store<protocol::CodeModeGetParams>(methods, "code_mode/get", deps.code_mode, get_cell);
  // The report needs the list of members given twice as well as the params, so it uses the binding
  // that hands over both. The store is copied into the lambda here too.
  methods.bind_seeing_repeats<protocol::CodeModeReportParams>(
      "code_mode/report", [cells = deps.code_mode](const protocol::CodeModeReportParams& params,
                                                   const jsonrpc::RepeatedMembers& repeated) {
        return report_cell(cells, params, repeated);
      });
}

}  // namespace tavolen::core::dashboard
