/*
 * Turns a painted Scene into a JSON value. Scene::serialize visits each op's variant, and overload
 * resolution picks the op_value for its kind, so a new kind in the variant does not compile until
 * it has an overload.
 */
#include "code-mode/scene.h"

#include <cmath>

namespace tavolen::code_mode {
namespace {

using Json = nlohmann::json;

// JSON has no NaN or infinity. Scene::from_value refuses the resulting null for a required number
// but takes it as absent for a text's size.
Json number(double value) { return std::isfinite(value) ? Json(value) : Json(nullptr); }

void put_optional(Json& out, const char* key, const std::optional<std::string>& text) {
  // Tests presence, not content: an empty string is still written.
  if (text) out[key] = *text;
}

Json op_value(const SceneOp::Rect& rect) {
  Json out = {{"op", "rect"},
              {"x", number(rect.x)},
              {"y", number(rect.y)},
              {"w", number(rect.w)},
              {"h", number(rect.h)}};
  put_optional(out, "fill", rect.fill);
  put_optional(out, "on_click", rect.on_click);
  return out;
}

Json op_value(const SceneOp::Circle& circle) {
  Json out = {{"op", "circle"},
              {"cx", number(circle.cx)},
              {"cy", number(circle.cy)},
              {"r", number(circle.r)}};
  put_optional(out, "fill", circle.fill);
  put_optional(out, "on_click", circle.on_click);
  return out;
}

Json op_value(const SceneOp::Line& line) {
  Json out = {{"op", "line"},
              {"x1", number(line.x1)},
              {"y1", number(line.y1)},
              {"x2", number(line.x2)},
              {"y2", number(line.y2)}};
  put_optional(out, "stroke", line.stroke);
  return out;
}

Json op_value(const SceneOp::Text& text) {
  Json out = {{"op", "text"}, {"x", number(text.x)}, {"y", number(text.y)}, {"text", text.text}};
  put_optional(out, "fill", text.fill);
  // A size that is present but not finite stays as a null member instead of being left out.
  if (text.size) out["size"] = number(*text.size);
  return out;
}

}  // namespace

nlohmann::json Scene::serialize() const {
  Json painted = Json::array();
  for (const SceneOp& op : ops) {
    painted.push_back(std::visit([](const auto& variant) { return op_value(variant); }, op.op));
  }
  return {{"ops", std::move(painted)}};
}

}  // namespace tavolen::code_mode
