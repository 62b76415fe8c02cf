#pragma once

#include <expected>
#include <functional>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace tavolen::code_mode {

// One drawing operation of a painted scene. Numbers are as the cell painted
// them; texts (styles, click handler ids) pass through unchanged.
struct SceneOp {
  struct Rect {
    double x = 0, y = 0, w = 0, h = 0;
    std::optional<std::string> fill = std::nullopt;
    std::optional<std::string> on_click =
        std::nullopt;  // id of the cell's click handler for the region
    friend bool operator==(const Rect&, const Rect&) = default;
  };
  struct Circle {
    double cx = 0, cy = 0, r = 0;
    std::optional<std::string> fill = std::nullopt;
    std::optional<std::string> on_click = std::nullopt;
    friend bool operator==(const Circle&, const Circle&) = default;
  };
  struct Line {
    double x1 = 0, y1 = 0, x2 = 0, y2 = 0;
    std::optional<std::string> stroke = std::nullopt;
    friend bool operator==(const Line&, const Line&) = default;
  };
  struct Text {
    double x = 0, y = 0;
    std::string text;
    std::optional<std::string> fill = std::nullopt;
    std::optional<double> size = std::nullopt;
    friend bool operator==(const Text&, const Text&) = default;
  };

  std::variant<Rect, Circle, Line, Text> op;

  friend bool operator==(const SceneOp&, const SceneOp&) = default;
};

// The custom widget a code-mode cell painted: its operations in painting order.
struct Scene {
  std::vector<SceneOp> ops;

  // The scene as a JSON value: {"ops": [...]}, each operation an object with
  // "op" ("rect", "circle", "line" or "text") and its fields under their own
  // names. Absent optional fields are left out; numbers that are not finite
  // become null. The value keeps each operation's keys sorted; the order of
  // the operations is the painting order.
  nlohmann::json serialize() const;

  // Reads a scene a cell reported: an object whose optional "ops" is an
  // array of op objects, each tagged by "op" ("rect", "circle", "line",
  // "text") beside its fields. Unknown members are skipped; a null optional
  // field is absent; numbers may be any JSON number. The first problem found
  // fails the whole scene with "invalid scene: " and a one-line description.
  // Scenes and ops given as arrays are refused. The value is parsed already
  // (a member given twice holds its last value), so the reader of the text
  // says which members it saw twice: `given_twice` answers for an object
  // (a pointer from the scene) and a member name. An op's tag or field given
  // twice fails with "duplicate field `<name>`".
  using GivenTwice =
      std::function<bool(const nlohmann::json::json_pointer& object, std::string_view name)>;
  static std::expected<Scene, std::string> from_value(const nlohmann::json& value,
                                                      const GivenTwice& given_twice = {});

  friend bool operator==(const Scene&, const Scene&) = default;
};

}  // namespace tavolen::code_mode
