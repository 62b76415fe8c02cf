/*
 * Reads a Scene from parsed JSON and stops at the first problem. Scene::from_value calls
 * read_scene, which passes each array element to read_op; that checks the tag and lets the
 * matching read function pull its fields through one OpFields. Field errors are not returned one
 * by one: OpFields keeps the first and read_op asks for it once the op is read. Each level puts
 * its own context before the message, for example "invalid scene: " + "op 2: " + the field's
 * problem.
 */
#include <array>
#include <string_view>

#include "code-mode/scene.h"

namespace tavolen::code_mode {
namespace {

using Json = nlohmann::json;

// read_op refers to these by index, so the order must match its branches.
constexpr std::array<std::string_view, 4> kTags = {"rect", "circle", "line", "text"};

// How a value is named where it was not expected.
std::string found(const Json& value) {
  switch (value.type()) {
    case Json::value_t::boolean:
      return "boolean `" + value.dump() + "`";
    case Json::value_t::number_integer:
    case Json::value_t::number_unsigned:
      return "integer `" + value.dump() + "`";
    case Json::value_t::number_float:
      return "floating point `" + value.dump() + "`";
    case Json::value_t::string:
      // dump() adds the quotes and escapes, so the text 1 is reported as string "1" and cannot be
      // mistaken for the integer `1`.
      return "string " + value.dump();
    case Json::value_t::array:
      return "sequence";
    case Json::value_t::object:
      return "map";
    default:
      return "null";
  }
}

std::string wrong_type(const Json& value, std::string_view expected) {
  return "invalid type: " + found(value) + ", expected " + std::string(expected);
}

// Reads the fields of one op object; the first problem is kept.
class OpFields {
 public:
  // The object and the callback are held by reference and must outlive this reader; read_op keeps
  // it within one call.
  OpFields(const Json& object, Json::json_pointer where, const Scene::GivenTwice& given_twice)
      : object_(object), where_(std::move(where)), given_twice_(given_twice) {}

  double number(const char* key) {
    const Json* value = member(key);
    if (!value) {
      fail("missing field `" + std::string(key) + "`");
      // A placeholder that lets the caller read on. It never reaches a result, because read_op
      // discards the op once a problem is recorded.
      return 0;
    }
    return as_number(*value, key);
  }

  std::string text(const char* key) {
    const Json* value = member(key);
    if (!value) {
      fail("missing field `" + std::string(key) + "`");
      return {};
    }
    return as_text(*value);
  }

  std::optional<double> optional_number(const char* key) {
    const Json* value = member(key);
    // Null counts as absent, but only after member() has checked for duplicates: "size": 3,
    // "size": null is still refused.
    if (!value || value->is_null()) return std::nullopt;
    return as_number(*value, key);
  }

  std::optional<std::string> optional_text(const char* key) {
    const Json* value = member(key);
    if (!value || value->is_null()) return std::nullopt;
    return as_text(*value);
  }

  const std::optional<std::string>& problem() const { return problem_; }

 private:
  // Returns null when the field is missing. A duplicate is recorded here, before the value's type
  // is looked at, so it wins over a type error in the same field. Members that are never asked for
  // are never checked, which is how unknown ones are skipped.
  const Json* member(const char* key) {
    const auto found_member = object_.find(key);
    if (found_member == object_.end()) return nullptr;
    if (given_twice_ && given_twice_(where_, key))
      fail("duplicate field `" + std::string(key) + "`");
    return &*found_member;
  }

  double as_number(const Json& value, const char* key) {
    // Integers are accepted as well and converted to double; there is no range check, so negative
    // sizes pass.
    if (value.is_number()) return value.get<double>();
    fail(wrong_type(value, "f64") + " for `" + key + "`");
    return 0;
  }

  std::string as_text(const Json& value) {
    if (value.is_string()) return value.get<std::string>();
    // Unlike as_number, this message does not name the field.
    fail(wrong_type(value, "a string"));
    return {};
  }

  void fail(std::string text) {
    // Later problems are dropped, so the order in which fields are read decides which one is
    // reported.
    if (!problem_) problem_ = std::move(text);
  }

  const Json& object_;
  const Json::json_pointer where_;
  const Scene::GivenTwice& given_twice_;
  std::optional<std::string> problem_;
};

// The read order here, not the order in the JSON, settles the reported error: with both x and h
// missing, the message names x.
SceneOp::Rect read_rect(OpFields& f) {
  SceneOp::Rect rect;
  rect.x = f.number("x");
  rect.y = f.number("y");
  rect.w = f.number("w");
  rect.h = f.number("h");
  rect.fill = f.optional_text("fill");
  rect.on_click = f.optional_text("on_click");
  return rect;
}

SceneOp::Circle read_circle(OpFields& f) {
  SceneOp::Circle circle;
  circle.cx = f.number("cx");
  circle.cy = f.number("cy");
  circle.r = f.number("r");
  circle.fill = f.optional_text("fill");
  circle.on_click = f.optional_text("on_click");
  return circle;
}

SceneOp::Line read_line(OpFields& f) {
  SceneOp::Line line;
  line.x1 = f.number("x1");
  line.y1 = f.number("y1");
  line.x2 = f.number("x2");
  line.y2 = f.number("y2");
  line.stroke = f.optional_text("stroke");
  return line;
}

SceneOp::Text read_text(OpFields& f) {
  SceneOp::Text text;
  text.x = f.number("x");
  text.y = f.number("y");
  text.text = f.text("text");
  text.fill = f.optional_text("fill");
  text.size = f.optional_number("size");
  return text;
}

std::expected<SceneOp, std::string> read_op(const Json& value, const Json::json_pointer& where,
                                            const Scene::GivenTwice& given_twice) {
  if (!value.is_object())
    return std::unexpected(wrong_type(value, "internally tagged enum SceneOp"));
  const auto tag = value.find("op");
  if (tag == value.end()) return std::unexpected(std::string("missing field `op`"));
  // Checked before the tag's value is used, since the parsed object holds just one of the two tags
  // and its fields may fit that one.
  if (given_twice && given_twice(where, "op"))
    return std::unexpected(std::string("duplicate field `op`"));
  if (!tag->is_string()) return std::unexpected(wrong_type(*tag, "variant identifier"));
  // Refers into the parsed value without a copy; the value is not changed while the op is read.
  const auto& name = tag->get_ref<const std::string&>();
  OpFields fields(value, where, given_twice);
  std::optional<SceneOp> op;
  if (name == kTags[0]) {
    op.emplace(SceneOp{read_rect(fields)});
  } else if (name == kTags[1]) {
    op.emplace(SceneOp{read_circle(fields)});
  } else if (name == kTags[2]) {
    op.emplace(SceneOp{read_line(fields)});
  } else if (name == kTags[3]) {
    op.emplace(SceneOp{read_text(fields)});
  } else {
    return std::unexpected("unknown variant `" + name +
                           "`, expected one of `rect`, `circle`, `line`, `text`");
  }
  // Has to come after the fields are read and before the op is used, because a failed op holds
  // zeros and empty texts in place of the bad fields.
  if (const auto& problem = fields.problem()) return std::unexpected(*problem);
  return std::move(*op);
}

std::expected<Scene, std::string> read_scene(const Json& value,
                                             const Scene::GivenTwice& given_twice) {
  if (!value.is_object()) return std::unexpected(wrong_type(value, "struct Scene"));
  Scene scene;
  const auto ops = value.find("ops");
  // A scene without "ops" is valid and empty, while "ops": null fails the array check below.
  if (ops == value.end()) return scene;
  const Json::json_pointer root;
  if (given_twice && given_twice(root, "ops"))
    return std::unexpected(std::string("duplicate field `ops`"));
  if (!ops->is_array()) return std::unexpected(wrong_type(*ops, "a sequence") + " for `ops`");
  scene.ops.reserve(ops->size());
  for (std::size_t i = 0; i < ops->size(); ++i) {
    // The pointer names the element for given_twice, for example /ops/0 for the first op.
    auto op = read_op((*ops)[i], root / "ops" / i, given_twice);
    if (!op) return std::unexpected("op " + std::to_string(i) + ": " + op.error());
    scene.ops.push_back(std::move(*op));
  }
  return scene;
}

}  // namespace

std::expected<Scene, std::string> Scene::from_value(const nlohmann::json& value,
                                                    const GivenTwice& given_twice) {
  auto scene = read_scene(value, given_twice);
  if (!scene) return std::unexpected("invalid scene: " + scene.error());
  return scene;
}

}  // namespace tavolen::code_mode
