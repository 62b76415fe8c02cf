// Prints the events the shell sends the page as JSON, for the test that
// keeps the interface's table of shell events
// (app/web/src/bridge/shellEvents.ts) in step with the shell:
//
//   {"events": ["tavolen://browser", "tavolen://browser-frame", ...]}

#include <iostream>
#include <nlohmann/json.hpp>
#include <string>

#include "app/host/shell_events.h"

int main() {
  auto events = nlohmann::json::array();
  for (const auto event : tavolen::app::kShellEvents) events.push_back(std::string(event));
  std::cout << nlohmann::json{{"events", std::move(events)}}.dump(2) << "\n";
  return 0;
}
