#include "core/dashboard/dashboard_methods.h"

#include <cstdint>
#include <limits>
#include <string>

#include "core/server/method_answers.h"
#include "core/server/request_params.h"

namespace tavolen::core::dashboard {
namespace {

using jsonrpc::JsonRpcErrorObject;
using jsonrpc::Value;
using server::RequestResult;
using Params = std::optional<Value>;

constexpr std::uint64_t kDefaultLimit = 50;

RequestResult invalid(std::string message) {
  return std::unexpected(JsonRpcErrorObject::invalid_params(std::move(message)));
}

// params "limit" when it is a non-negative integer, else 50.
std::uint64_t limit_param(const Params& params) {
  const auto limit = server::raw_param(params, "limit");
  if (!limit) return kDefaultLimit;
  if (limit->is_number_unsigned()) return limit->get<std::uint64_t>();
  if (limit->is_number_integer() && limit->get<std::int64_t>() >= 0) {
    return static_cast<std::uint64_t>(limit->get<std::int64_t>());
  }
  return kDefaultLimit;
}

// An integer that fits a signed 64-bit value, negative ones included.
std::optional<std::int64_t> signed_integer(const std::optional<Value>& value) {
  if (!value || !value->is_number_integer()) return std::nullopt;
  if (value->is_number_unsigned()) {
    const auto unsigned_value = value->get<std::uint64_t>();
    if (unsigned_value > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())) {
      return std::nullopt;
    }
    return static_cast<std::int64_t>(unsigned_value);
  }
  return value->get<std::int64_t>();
}

RequestResult layout_answer(std::int64_t version, const ui_layout::UiLayout& layout) {
  return Value{{"layout", layout.serialize()}, {"version", version}};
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

RequestResult patch_layout(const StoreOf<ui_layout::UiLayoutStore>& store, const Params& params) {
  if (!params) return invalid("missing params");
  const auto patch = server::raw_param(params, "patch");
  if (!patch) return invalid("missing `patch`");
  const std::string reason = server::opt_string_param(params, "reason").value_or("edit layout");
  if (!store) return server::failed(server::missing(kNoLayoutStore));
  auto patched = store->apply_patch(*patch, reason, server::now_ms());
  if (!patched) return server::failed(patched.error());
  return layout_answer(patched->first, patched->second);
}

RequestResult list_snapshots(const StoreOf<ui_layout::UiLayoutStore>& store, const Params& params) {
  const std::uint64_t limit = limit_param(params);
  if (!store) return server::failed(server::missing(kNoLayoutStore));
  auto listed = store->list_snapshots(static_cast<std::size_t>(limit));
  if (!listed) return server::failed(listed.error());
  Value entries = Value::array();
  for (const auto& summary : *listed) entries.push_back(ui_layout::to_json(summary));
  return entries;
}

RequestResult revert_layout(const StoreOf<ui_layout::UiLayoutStore>& store, const Params& params) {
  if (!params) return invalid("missing params");
  const auto version = signed_integer(server::raw_param(params, "snapshotVersion"));
  if (!version) return invalid("missing `snapshotVersion`");
  if (!store) return server::failed(server::missing(kNoLayoutStore));
  auto reverted = store->revert(*version, server::now_ms());
  if (!reverted) return server::failed(reverted.error());
  return layout_answer(reverted->first, reverted->second);
}

// ---- widget data ----

RequestResult read_widget_data(const StoreOf<widget_data::WidgetDataStore>& store,
                               const Params& params) {
  auto name = server::string_param(params, "name");
  if (!name) return server::failed(std::move(name).error());
  const std::uint64_t limit = limit_param(params);
  if (!store) return server::failed(server::missing("no widget data store"));
  const auto bounded = static_cast<std::int64_t>(
      std::min<std::uint64_t>(limit, std::numeric_limits<std::int64_t>::max()));
  auto rows = store->read(*name, bounded);
  if (!rows) return server::failed(rows.error());
  return Value{{"rows", std::move(*rows)}};
}

// ---- code-mode cells ----

const char* const kNoCodeModeStore = "no code-mode store";

RequestResult get_cell(const StoreOf<code_mode::CodeModeStore>& store, const Params& params) {
  auto cell_id = server::string_param(params, "cellId");
  if (!cell_id) return server::failed(std::move(cell_id).error());
  if (!store) return server::failed(server::missing(kNoCodeModeStore));
  auto cell = store->get(*cell_id);
  if (!cell) return invalid("no such cell: " + *cell_id);
  return Value{{"cellId", *cell_id},
               {"code", cell->code},
               {"error", cell->error ? Value(*cell->error) : Value(nullptr)},
               {"scene", cell->scene ? cell->scene->serialize() : Value(nullptr)},
               {"status", code_mode::to_string(cell->status)}};
}

// The scene's reader refuses a member the request's text gave twice, which
// the parsed params no longer show.
RequestResult report_cell(const StoreOf<code_mode::CodeModeStore>& store, const Params& params,
                          const jsonrpc::RepeatedMembers& repeated) {
  auto cell_id = server::string_param(params, "cellId");
  if (!cell_id) return server::failed(std::move(cell_id).error());
  if (!store) return server::failed(server::missing(kNoCodeModeStore));
  const auto scene = server::raw_param(params, "scene");
  if (scene && !scene->is_null()) {
    const auto given_twice = [&repeated](const nlohmann::json::json_pointer& object,
                                         std::string_view name) {
      return repeated.contains(nlohmann::json::json_pointer("/scene") / object, name);
    };
    auto read = code_mode::Scene::from_value(*scene, given_twice);
    if (!read) return invalid(std::move(read).error());
    store->report(*cell_id, std::move(*read));
    return Value(nullptr);
  }
  if (auto error = server::opt_string_param(params, "error")) {
    store->report_error(*cell_id, std::move(*error));
    return Value(nullptr);
  }
  return invalid("report needs a `scene` or an `error`");
}

template <class Answer>
void bind_plain(server::MethodTable& methods, const char* method, Answer answer) {
  methods.bind_raw(
      method, jsonrpc::ParamsRule::kOptional,
      [answer = std::move(answer)](Params params) { return server::answered(answer(params)); });
}

}  // namespace

void bind_dashboard_methods(server::MethodTable& methods, const DashboardDeps& deps) {
  const auto& layout = deps.ui_layout;
  bind_plain(methods, "ui_layout/get", [layout](const Params&) { return get_layout(layout); });
  bind_plain(methods, "ui_layout/patch",
             [layout](const Params& params) { return patch_layout(layout, params); });
  bind_plain(methods, "ui_layout/snapshots/list",
             [layout](const Params& params) { return list_snapshots(layout, params); });
  bind_plain(methods, "ui_layout/revert",
             [layout](const Params& params) { return revert_layout(layout, params); });
  bind_plain(methods, "widget_data/read", [data = deps.widget_data](const Params& params) {
    return read_widget_data(data, params);
  });
  bind_plain(methods, "code_mode/get",
             [cells = deps.code_mode](const Params& params) { return get_cell(cells, params); });
  methods.bind_raw_seeing_repeats(
      "code_mode/report", jsonrpc::ParamsRule::kOptional,
      [cells = deps.code_mode](Params params, jsonrpc::RepeatedMembers repeated) {
        return server::answered(report_cell(cells, params, repeated));
      });
}

}  // namespace tavolen::core::dashboard
