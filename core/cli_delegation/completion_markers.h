#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

// How a command typed into a terminal reports where its output begins and
// ends. The typed line prints a begin marker before the command runs and a
// done marker with the command's exit status after it; the markers carry the
// terminal's id, so delegations in different terminals never match each
// other's.
namespace tavolen::core::cli_delegation {

struct CliMarkers {
  std::string begin;  // "__TAVOLEN_CLI_BEGIN_<id>"
  std::string done;   // "__TAVOLEN_CLI_DONE_<id>"

  friend bool operator==(const CliMarkers&, const CliMarkers&) = default;
};

// What the command printed between the markers (trimmed) and how it exited.
struct CliCompletion {
  std::string output;
  std::int64_t exit_status = 0;

  friend bool operator==(const CliCompletion&, const CliCompletion&) = default;
};

CliMarkers markers(std::uint64_t terminal_id);

// The one line to type: the command between two printf calls that print the
// markers. The markers are spelled with a "%s" that printf fills with "CLI",
// so the terminal's echo of the typed line never holds a marker itself.
std::string wrap_command(std::string_view command, std::uint64_t terminal_id);

// The command's output and exit status once the done marker and a status
// after it have reached the scroll-back; none before. A done marker not yet
// followed by a number is passed over. Without a begin marker (scrolled out
// of the terminal's history) the output starts at the scroll-back's start.
std::optional<CliCompletion> parse_completion(std::string_view scrollback,
                                              const CliMarkers& markers);

}  // namespace tavolen::core::cli_delegation
