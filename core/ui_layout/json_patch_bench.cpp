// The layout store's patch step (the shape check, then each operation alone
// through nlohmann's patch with the RFC's parent checks) against nlohmann's
// own patch of the whole document, on a layout of 500 nodes and a patch of
// 50 operations. Each run patches a fresh copy of the document.

#include <benchmark/benchmark.h>

#include <string>

#include "core/ui_layout/json_patch.h"

namespace tavolen::core::ui_layout {
namespace {

using nlohmann::json;

// A root holding 20 panels of 24 widgets each, plus the root and panels:
// 1 + 20 + 480 = 501 nodes, each with a few props.
json bench_layout() {
  json panels = json::array();
  for (int p = 0; p < 20; ++p) {
    json widgets = json::array();
    for (int w = 0; w < 24; ++w) {
      widgets.push_back({{"id", "w-" + std::to_string(p) + "-" + std::to_string(w)},
                         {"kind", "counter"},
                         {"props",
                          {{"value", w},
                           {"label", "Widget " + std::to_string(w)},
                           {"_x", 10 * w},
                           {"_y", 5 * p}}}});
    }
    panels.push_back({{"id", "panel-" + std::to_string(p)},
                      {"kind", "panel"},
                      {"props", {{"title", "Panel " + std::to_string(p)}}},
                      {"children", std::move(widgets)}});
  }
  return {{"root", {{"id", "root"}, {"kind", "app"}, {"children", std::move(panels)}}}};
}

// 50 operations of every kind, as the interface and the model send them.
json bench_patch() {
  json patch = json::array();
  for (int i = 0; i < 10; ++i) {
    const std::string widget =
        "/root/children/" + std::to_string(i) + "/children/" + std::to_string(i);
    patch.push_back({{"op", "add"}, {"path", widget + "/props/_w"}, {"value", 120}});
    patch.push_back({{"op", "replace"}, {"path", widget + "/props/value"}, {"value", i * 7}});
    patch.push_back({{"op", "test"}, {"path", widget + "/kind"}, {"value", "counter"}});
    patch.push_back({{"op", "add"},
                     {"path", "/root/children/" + std::to_string(i) + "/children/-"},
                     {"value",
                      {{"id", "new-" + std::to_string(i)},
                       {"kind", "clock"},
                       {"props", {{"format", "time"}}}}}});
    patch.push_back({{"op", "move"},
                     {"from", "/root/children/" + std::to_string(i) + "/children/0"},
                     {"path", "/root/children/" + std::to_string(i + 10) + "/children/-"}});
  }
  return patch;
}

void BM_LayoutPatchStep(benchmark::State& state) {
  const json layout = bench_layout();
  const json patch = bench_patch();
  for (auto _ : state) {
    json working = layout;
    auto applied = apply_json_patch(working, patch);
    if (!applied) state.SkipWithError(applied.error().to_string().c_str());
    benchmark::DoNotOptimize(working);
  }
}
BENCHMARK(BM_LayoutPatchStep);

void BM_NlohmannPatch(benchmark::State& state) {
  const json layout = bench_layout();
  const json patch = bench_patch();
  for (auto _ : state) {
    json patched = layout.patch(patch);
    benchmark::DoNotOptimize(patched);
  }
}
BENCHMARK(BM_NlohmannPatch);

}  // namespace
}  // namespace tavolen::core::ui_layout
