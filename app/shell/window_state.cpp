/*
 * Stores window geometry as a JSON object keyed by window label. Reading drops what it cannot use,
 * entry by entry, and writing replaces the whole file, so labels absent from the given map are
 * lost. Both sides must agree on the key names; the decorated field is stored as "decorations".
 */
#include "app/shell/window_state.h"

#include <unistd.h>

#include <fstream>
#include <nlohmann/json.hpp>
#include <sstream>

#include "app/shell/process_sequence.h"

namespace tavolen::app {

namespace fs = std::filesystem;

namespace {

std::optional<WindowState> state_from(const nlohmann::json& value) {
  if (!value.is_object()) return std::nullopt;
  WindowState state;
  // A missing key or a value of the wrong type throws, which drops the whole entry rather than
  // mixing saved values with defaults.
  try {
    state.x = value.at("x").get<int>();
    state.y = value.at("y").get<int>();
    state.width = value.at("width").get<int>();
    state.height = value.at("height").get<int>();
    state.maximized = value.at("maximized").get<bool>();
    state.fullscreen = value.at("fullscreen").get<bool>();
    state.decorated = value.at("decorations").get<bool>();
  } catch (const nlohmann::json::exception&) {
    return std::nullopt;
  }
  // Positions may be negative, but a window needs a positive size.
  if (state.width <= 0 || state.height <= 0) return std::nullopt;
  return state;
}

}  // namespace

std::map<std::string, WindowState> read_window_states(const fs::path& file) {
  std::ifstream in(file, std::ios::binary);
  std::ostringstream bytes;
  bytes << in.rdbuf();
  // With exceptions off, bad text gives a discarded value, which is not an object. A missing file
  // reads as empty text and ends the same way.
  const auto value = nlohmann::json::parse(bytes.str(), nullptr, false);
  std::map<std::string, WindowState> states;
  if (!value.is_object()) return states;
  for (const auto& [label, entry] : value.items()) {
    if (auto state = state_from(entry)) states.emplace(label, *state);
  }
  return states;
}

bool write_window_states(const fs::path& file, const std::map<std::string, WindowState>& states) {
  nlohmann::json value = nlohmann::json::object();
  for (const auto& [label, state] : states) {
    value[label] = {{"x", state.x},
                    {"y", state.y},
                    {"width", state.width},
                    {"height", state.height},
                    {"maximized", state.maximized},
                    {"fullscreen", state.fullscreen},
                    {"decorations", state.decorated}};
  }
  std::error_code error;
  // The result is not checked here: without the directory, the open below fails and the flush
  // reports it.
  fs::create_directories(file.parent_path(), error);
  // Staying in the target's directory keeps the rename within one file system. The process id and
  // sequence number keep concurrent writers on separate files.
  const fs::path temporary = file.string() + ".tmp." + std::to_string(::getpid()) + "-" +
                             std::to_string(next_process_sequence());
  {
    std::ofstream out(temporary, std::ios::binary | std::ios::trunc);
    out << value.dump(2);
    // Flushing brings out buffered write errors before the old file is replaced; a failed open is
    // caught here too.
    if (!out.flush()) {
      fs::remove(temporary, error);
      return false;
    }
  }
  std::error_code renamed;
  fs::rename(temporary, file, renamed);
  if (renamed) fs::remove(temporary, error);
  return !renamed;
}

}  // namespace tavolen::app
