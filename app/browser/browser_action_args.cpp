#include "app/browser/browser_action_args.h"

#include "base/ascii.h"

namespace tavolen::app::browser {

namespace {

const nlohmann::json* member(const nlohmann::json& value, std::string_view key) {
  if (!value.is_object()) return nullptr;
  const auto found = value.find(key);
  return found == value.end() ? nullptr : &*found;
}

std::optional<double> number(const nlohmann::json* value) {
  if (!value || !value->is_number()) return std::nullopt;
  return value->get<double>();
}

}  // namespace

double number_arg(const nlohmann::json& args, std::string_view key) {
  return number(member(args, key)).value_or(0.0);
}

std::string text_arg(const nlohmann::json& args, std::string_view key) {
  const auto* value = member(args, key);
  return value && value->is_string() ? value->get<std::string>() : std::string();
}

std::optional<std::uint64_t> index_arg(const nlohmann::json& args, std::string_view key) {
  const auto* value = member(args, key);
  if (!value) return std::nullopt;
  if (value->is_number_unsigned()) return value->get<std::uint64_t>();
  if (value->is_number_integer() && value->get<std::int64_t>() >= 0) {
    return static_cast<std::uint64_t>(value->get<std::int64_t>());
  }
  return std::nullopt;
}

bool has_arg(const nlohmann::json& args, std::string_view key) {
  return member(args, key) != nullptr;
}

bool trusted_arg(const nlohmann::json& args) {
  const auto* value = member(args, "trusted");
  return value && value->is_boolean() && value->get<bool>();
}

std::uint8_t button_arg(const nlohmann::json& args) {
  const auto* value = member(args, "button");
  if (!value) return 0;
  if (value->is_string() &&
      base::equals_ignoring_ascii_case(value->get_ref<const std::string&>(), "right")) {
    return kRightButton;
  }
  return index_arg(args, "button") == kRightButton ? kRightButton : 0;
}

std::vector<DrawPoint> path_arg(const nlohmann::json& args) {
  std::vector<DrawPoint> points;
  const auto* path = member(args, "path");
  if (!path || !path->is_array()) return points;
  for (const auto& element : *path) {
    const auto x = number(member(element, "x"));
    const auto y = number(member(element, "y"));
    if (x && y) points.push_back(DrawPoint{*x, *y});
  }
  return points;
}

}  // namespace tavolen::app::browser
