/*
 * Pins the text that is typed into the shell and the parser that reads the printed result back, as
 * a pair. The first test fixes the exact wrapped line and the marker strings; the second runs a
 * table of scroll-backs for terminal 7 through parse_completion. Its cases cover a command still
 * running, finished output, odd spellings of the status and markers that are lost or out of order.
 */
#include "core/cli_delegation/completion_markers.h"

#include <gtest/gtest.h>

namespace tavolen::core::cli_delegation {
namespace {

TEST(CompletionMarkersTest, TheTypedLinePrintsMarkersTheEchoCannotHold) {
  EXPECT_EQ(wrap_command("make test", 7),
            "printf '__TAVOLEN_%s_BEGIN_7\\n' CLI; make test; "
            "printf '\\n__TAVOLEN_%s_DONE_7 %d\\n' CLI \"$?\"");
  EXPECT_EQ(markers(7), (CliMarkers{"__TAVOLEN_CLI_BEGIN_7", "__TAVOLEN_CLI_DONE_7"}));
  // The largest 64-bit id is printed in full, without a sign.
  EXPECT_EQ(markers(18446744073709551615ull).done, "__TAVOLEN_CLI_DONE_18446744073709551615");
  // The typed line never holds the markers it makes the shell print.
  const auto line = wrap_command("make test", 7);
  // If the echo held a marker, the parser could take the typed line for the command's own output.
  EXPECT_EQ(line.find(markers(7).begin), std::string::npos);
  EXPECT_EQ(line.find(markers(7).done), std::string::npos);
}

// One row of the table; `parsed` is empty where the wait would have to go on polling.
struct ParseCase {
  const char* name;
  std::string scrollback;
  std::optional<CliCompletion> parsed;
};

TEST(CompletionMarkersTest, ParsesTheOutputBetweenTheMarkersAndTheStatusAfterDone) {
  // The echo as a terminal shows it, prompt included. Cases that start with it also prove that the
  // typed line is not mistaken for a marker, although it holds the text "DONE_7 %d".
  const std::string echo = "$ " + wrap_command("make test", 7) + "\n";
  const ParseCase cases[] = {
      {"two lines and status 2",
       echo + "__TAVOLEN_CLI_BEGIN_7\nbuilding\nok\n\n__TAVOLEN_CLI_DONE_7 2\n$ ",
       CliCompletion{"building\nok", 2}},
      {"the echo alone", echo, std::nullopt},
      {"done marker without its status yet",
       echo + "__TAVOLEN_CLI_BEGIN_7\nok\n\n__TAVOLEN_CLI_DONE_7", std::nullopt},
      {"status still behind white space only",
       echo + "__TAVOLEN_CLI_BEGIN_7\nok\n\n__TAVOLEN_CLI_DONE_7 \n", std::nullopt},
      {"a word after the first done marker, 0 after the second",
       "__TAVOLEN_CLI_BEGIN_7\nsaid __TAVOLEN_CLI_DONE_7 soon\nfine\n__TAVOLEN_CLI_DONE_7 0\n",
       CliCompletion{"said __TAVOLEN_CLI_DONE_7 soon\nfine", 0}},
      {"begin marker scrolled away", "  tail of output\n\n__TAVOLEN_CLI_DONE_7 1\n$ ",
       CliCompletion{"tail of output", 1}},
      {"negative status", "__TAVOLEN_CLI_BEGIN_7\nx\n__TAVOLEN_CLI_DONE_7 -1\n",
       CliCompletion{"x", -1}},
      {"status with a plus", "__TAVOLEN_CLI_BEGIN_7\nx\n__TAVOLEN_CLI_DONE_7 +3\n",
       CliCompletion{"x", 3}},
      {"largest status", "__TAVOLEN_CLI_DONE_7 9223372036854775807",
       CliCompletion{"", 9223372036854775807}},
      {"status beyond 64 bits", "__TAVOLEN_CLI_DONE_7 9223372036854775808", std::nullopt},
      {"sign without digits", "__TAVOLEN_CLI_DONE_7 - 4", std::nullopt},
      {"two signs", "__TAVOLEN_CLI_DONE_7 +-4", std::nullopt},
      {"digits followed by more", "__TAVOLEN_CLI_DONE_7 4x", std::nullopt},
      {"status after a no-break space and a tab",
       "__TAVOLEN_CLI_BEGIN_7\nx\n__TAVOLEN_CLI_DONE_7\xC2\xA0\t5\xC2\xA0", CliCompletion{"x", 5}},
      {"begin marker without a line feed after it",
       "__TAVOLEN_CLI_BEGIN_7 out __TAVOLEN_CLI_DONE_7 0", CliCompletion{"out", 0}},
      {"begin marker printed after the done marker only",
       "early\n__TAVOLEN_CLI_DONE_7 0\n__TAVOLEN_CLI_BEGIN_7\n", CliCompletion{"", 0}},
      {"another terminal's markers", "__TAVOLEN_CLI_BEGIN_8\nx\n__TAVOLEN_CLI_DONE_8 0\n",
       std::nullopt},
  };
  for (const auto& c : cases) {
    // Names the row in a failure message, as all rows share the one expectation below.
    SCOPED_TRACE(c.name);
    EXPECT_EQ(parse_completion(c.scrollback, markers(7)), c.parsed);
  }
}

}  // namespace
}  // namespace tavolen::core::cli_delegation
