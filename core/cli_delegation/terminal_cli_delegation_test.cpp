/*
 * Drives the delegation end to end against a played pane that answers terminal commands from a
 * script. The fixture serves the pane in a background task on the runtime, while drive blocks the
 * test's thread until the outcome is there. Tests then compare three things: the outcome, the list
 * of actions the pane received, and who owns terminal 7 in the registry. Poll intervals are either
 * 1 ms, to get through the scripted reads quickly, or an hour, so that only a stop or a limit can
 * end the pause.
 */
#include "core/cli_delegation/terminal_cli_delegation.h"

#include <gtest/gtest.h>

#include <functional>
#include <mutex>

#include "core/testing/played_pane.h"
#include "runtime/runtime.h"
#include "runtime/task.h"

namespace tavolen::core::cli_delegation {
namespace {

using namespace std::chrono_literals;
using nlohmann::json;
using panes::PaneAnswer;
using protocol::AgentId;
using resources::ResourceId;
using tools::Completed;
using tools::DispatchOutcome;
using tools::Failed;

// The marker strings written out in this file end in this number, so they have to change together.
constexpr std::uint64_t kTerminal = 7;

using core::testing::PlayedPane;

// The scroll-back of a finished "make test": prompt and echo, begin marker, output, then the done
// marker and a fresh prompt. The echo is that of "make test" whatever a test really typed, which
// does no harm since the parser does not look at it.
std::string finished_scrollback(std::string_view output, int status) {
  return "$ " + wrap_command("make test", kTerminal) + "\n__TAVOLEN_CLI_BEGIN_7\n" +
         std::string(output) + "\n\n__TAVOLEN_CLI_DONE_7 " + std::to_string(status) + "\n$ ";
}

PaneAnswer ok() { return json{{"ok", true}}; }

// Gives each test its own runtime, pane bridge, registry and played pane, so neither recorded
// actions nor ownership carry over between tests.
class TerminalCliDelegationTest : public ::testing::Test {
 protected:
  TerminalCliDelegationTest()
      : runtime_(2),
        bridge_(std::make_shared<panes::PaneBridge>(runtime_.executor())),
        resources_(
            std::make_shared<resources::SharedResourceRegistry>(resources::ResourceRegistry())) {
    // The subscription is made here, before any test body runs, so the pane is already listening
    // when the first command is sent.
    pane_task_ = runtime::spawn(runtime_.executor(),
                                PlayedPane::serve(pane_, bridge_, bridge_->subscribe()));
  }

  // A pane whose terminal 7 prints the reads one after the other (the last
  // one again once they run out).
  void script_reads(std::vector<PaneAnswer> reads) {
    // Shared through a pointer, so a copy of the script goes on counting where the other stopped.
    auto next = std::make_shared<std::size_t>(0);
    pane_->script = [reads = std::move(reads), next](const json& command) -> PaneAnswer {
      const auto& action = command["action"];
      if (action == "terminal_open") return json{{"id", kTerminal}};
      if (action != "terminal_read") return ok();
      // `reads` must not be empty, or size() - 1 would wrap around. With two reads the positions
      // are 0, 1, 1, 1 and so on, so a test can leave a command running for good with a single
      // read.
      const std::size_t at = std::min(*next, reads.size() - 1);
      ++*next;
      return reads[at];
    };
  }

  DispatchOutcome drive(json args, DelegationTimings timings = {.poll_interval = 1ms},
                        runtime::CancellationToken cancel = {}) {
    // A new delegation for each call, but over the fixture's bridge and registry, so what it
    // records and forgets can be seen from outside.
    TerminalCliDelegation delegation(std::make_shared<panes::PaneTerminalBridge>(bridge_),
                                     resources_, timings);
    return runtime_.block_on(delegation.drive_cli_delegation(
        "/work/repo", std::move(args), AgentId("agent:helper"), std::move(cancel)));
  }

  std::optional<std::string> owner_of_terminal() {
    return resources_->with([](resources::ResourceRegistry& registry) {
      return registry.owner(ResourceId::for_terminal(kTerminal));
    });
  }

  runtime::Runtime runtime_;
  std::shared_ptr<panes::PaneBridge> bridge_;
  std::shared_ptr<resources::SharedResourceRegistry> resources_;
  std::shared_ptr<PlayedPane> pane_ = std::make_shared<PlayedPane>();
  // Declared last and therefore destroyed first, while the pane, the bridge and the runtime it
  // works with still exist.
  runtime::Task<void> pane_task_;
};

// Covers the whole normal course in one go: the order of the actions, the arguments of each kind
// of command, and the ownership during and after the run.
TEST_F(TerminalCliDelegationTest, TypesTheWrappedLineAndPollsUntilTheDoneMarker) {
  // The first read has only the echo, the second an answer without text:
  // both keep the wait polling.
  script_reads({json{{"text", "$ " + wrap_command("make test", kTerminal) + "\n"}}, json::object(),
                json{{"text", finished_scrollback("building\nok", 2)}}});
  std::optional<std::string> owner_while_typing;
  // Ownership is sampled when the typing is answered, because by the time drive returns the
  // terminal has been forgotten again.
  pane_->after_answer = [&](const json& command) {
    if (command["action"] == "terminal_type") owner_while_typing = owner_of_terminal();
  };

  // White space around the command is not typed: a final line break would
  // end the line before the done marker's printf.
  const auto outcome = drive({{"command", "  make test\n"}});

  // The exit status 2 comes back inside a Completed, not as a Failed.
  EXPECT_EQ(outcome, DispatchOutcome(Completed{
                         json{{"exit_code", 2}, {"stdout", "building\nok"}, {"terminal_id", 7}}}));
  // Three reads for three scripted answers: polling stops with the first one that holds the done
  // marker and its status.
  EXPECT_EQ(pane_->actions(),
            (std::vector<std::string>{"terminal_open", "terminal_type", "terminal_read",
                                      "terminal_read", "terminal_read", "terminal_close"}));
  EXPECT_EQ(pane_->args_of(0), (json{{"cwd", "/work/repo"}}));
  EXPECT_EQ(pane_->args_of(1), (json{{"id", 7},
                                     {"text",
                                      "printf '__TAVOLEN_%s_BEGIN_7\\n' CLI; make test; "
                                      "printf '\\n__TAVOLEN_%s_DONE_7 %d\\n' CLI \"$?\""},
                                     {"enter", true}}));
  EXPECT_EQ(pane_->args_of(2), (json{{"id", 7}, {"mode", "scrollback"}}));
  EXPECT_EQ(pane_->args_of(5), (json{{"id", 7}}));
  // The terminal was the caller's while the command ran, and is nobody's after.
  EXPECT_EQ(owner_while_typing, "agent:helper");
  EXPECT_EQ(owner_of_terminal(), std::nullopt);
}

// Each row has to fail on its arguments alone; the pane is scripted to succeed.
TEST_F(TerminalCliDelegationTest, RefusesBadArgumentsBeforeOpeningAnything) {
  const std::string needs = "delegate_to_cli requires a non-empty string `command`";
  const std::string controls =
      "delegate_to_cli `command` must hold no control characters other than line breaks";
  // The first four rows lack a usable command, the last of them because a no-break space is
  // trimmed too. The others hold a control character that trimming leaves in place, since it
  // stands inside the text or is not white space.
  const std::pair<json, std::string> cases[] = {
      {json::object(), needs},
      {json::array({"make"}), needs},
      {json{{"command", 3}}, needs},
      {json{{"command", " \n\t\xC2\xA0"}}, needs},
      {json{{"command", "make\rrm -rf ~"}}, controls},
      {json{{"command", "make\x03"}}, controls},
      {json{{"command", "cat fo\tx"}}, controls},
      {json{{"command", "make\x1b[A"}}, controls},
      {json{{"command", "make\x7f"}}, controls},
  };
  // With a working script in place, a command that slipped through would give a Completed and not
  // hang the test.
  script_reads({json{{"text", finished_scrollback("", 0)}}});
  for (const auto& [args, failure] : cases) {
    SCOPED_TRACE(args.dump());
    EXPECT_EQ(drive(args), DispatchOutcome(Failed{failure}));
  }
  // Looked at once after all rows: not even a terminal_open may have been sent.
  EXPECT_TRUE(pane_->actions().empty());
}

TEST_F(TerminalCliDelegationTest, AMultiLineCommandIsTypedWithItsLineBreaks) {
  script_reads({json{{"text", finished_scrollback("a\nb", 0)}}});
  const auto outcome = drive({{"command", "for x in a b\ndo echo $x\ndone"}});
  EXPECT_TRUE(std::holds_alternative<Completed>(outcome));
  // The line feeds inside the command reach the terminal unchanged, within the same single typed
  // text as the markers.
  EXPECT_EQ(pane_->args_of(1)["text"], wrap_command("for x in a b\ndo echo $x\ndone", kTerminal));
}

// The ids tried are a negative number, a fraction, a string, and a reply that is null altogether.
TEST_F(TerminalCliDelegationTest, AnOpenReplyWithoutAnIntegerIdFailsAndRecordsNothing) {
  for (const json& reply : {json{{"id", -1}}, json{{"id", 1.5}}, json{{"id", "7"}}, json()}) {
    SCOPED_TRACE(reply.dump());
    // Capturing by reference is enough, as drive has returned before `reply` moves on to the next
    // value.
    pane_->script = [&reply](const json&) -> PaneAnswer { return reply; };
    EXPECT_EQ(drive({{"command", "make test"}}),
              DispatchOutcome(Failed{"delegate_to_cli could not open a terminal: terminal_open "
                                     "reply missing an integer `id`"}));
  }
  // Nothing was typed, so nothing is left to close.
  EXPECT_EQ(pane_->actions(), std::vector<std::string>(4, "terminal_open"));
  EXPECT_EQ(owner_of_terminal(), std::nullopt);
}

// Lets one action fail per round and checks that the clean-up is the same in each.
TEST_F(TerminalCliDelegationTest, BridgeFailuresEndTheWaitAndStillCloseTheTerminal) {
  struct Case {
    std::string failing_action;
    // Empty where the delegation is expected to complete in spite of the failure.
    std::string failure;
  };
  const Case cases[] = {
      {"terminal_type", "delegate_to_cli could not type the command: no such terminal"},
      {"terminal_read", "delegate_to_cli could not read the terminal: no such terminal"},
      // A close that fails is only logged: the result stands.
      {"terminal_close", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.failing_action);
    {
      // The list is shared with the pane's task, which runs on the runtime's threads, so it is
      // cleared under its mutex. Clearing keeps the back() check below from seeing an earlier
      // round's terminal_close.
      std::lock_guard lock(pane_->mutex);
      pane_->commands.clear();
    }
    pane_->script = [&c](const json& command) -> PaneAnswer {
      if (command["action"] == c.failing_action) {
        return std::unexpected(panes::pane_error("no such terminal"));
      }
      if (command["action"] == "terminal_open") return json{{"id", kTerminal}};
      // The command counts as finished at the first read, so a round whose typing and reading work
      // gets as far as closing.
      if (command["action"] == "terminal_read") return json{{"text", finished_scrollback("", 0)}};
      return ok();
    };
    const auto outcome = drive({{"command", "make test"}});
    if (c.failure.empty()) {
      EXPECT_TRUE(std::holds_alternative<Completed>(outcome));
    } else {
      EXPECT_EQ(outcome, DispatchOutcome(Failed{c.failure}));
    }
    // For the terminal_close row this shows that the close was attempted, not that it worked.
    EXPECT_EQ(pane_->actions().back(), "terminal_close");
    EXPECT_EQ(owner_of_terminal(), std::nullopt);
  }
}

TEST_F(TerminalCliDelegationTest, AClosingThatTakesTooLongIsLeftAndTheResultStands) {
  script_reads({json{{"text", finished_scrollback("done", 0)}}});
  // The pane receives the command but gives no answer, so only close_limit, 20 ms here, can end
  // the closing.
  pane_->unanswered = "terminal_close";
  const auto outcome =
      drive({{"command", "make test"}}, {.poll_interval = 1ms, .close_limit = 20ms});
  EXPECT_EQ(
      outcome,
      DispatchOutcome(Completed{json{{"exit_code", 0}, {"stdout", "done"}, {"terminal_id", 7}}}));
  EXPECT_EQ(pane_->actions().back(), "terminal_close");
  // Ownership ends although the pane did not confirm the close.
  EXPECT_EQ(owner_of_terminal(), std::nullopt);
}

TEST_F(TerminalCliDelegationTest, TheTimeLimitEndsTheWaitThenClosesTheTerminal) {
  // The done marker never comes, and the next read is an hour away.
  script_reads({json{{"text", "$ still running\n"}}});
  // The run types the command, reads once and then pauses for an hour; the limit has to break into
  // that pause after 100 ms.
  const auto outcome = drive({{"command", "sleep 1000"}, {"timeout_ms", 100}},
                             {.poll_interval = std::chrono::hours(1)});
  EXPECT_EQ(outcome, DispatchOutcome(Failed{"delegate_to_cli timed out after 100ms"}));
  // A single terminal_read shows that the wait did not poll again after the limit.
  EXPECT_EQ(pane_->actions(), (std::vector<std::string>{"terminal_open", "terminal_type",
                                                        "terminal_read", "terminal_close"}));
  EXPECT_EQ(owner_of_terminal(), std::nullopt);
}

// -5, 0.5 and "10" are not accepted as a non-negative integer, and the last value lies beyond the
// longest limit; all four must run as if no limit had been given.
TEST_F(TerminalCliDelegationTest, LimitsThatAreNotNonNegativeIntegersOrTooLongToCountAreNone) {
  // Each of these would have ended the wait at once as a limit.
  for (const json& limit : {json(-5), json(0.5), json("10"), json(18446744073709551615ull)}) {
    SCOPED_TRACE(limit.dump());
    // The first read shows a command still at work, so the delegation has to go through at least
    // one pause before it can complete.
    script_reads({json{{"text", "$ working\n"}}, json{{"text", finished_scrollback("done", 0)}}});
    const auto outcome = drive({{"command", "make test"}, {"timeout_ms", limit}});
    EXPECT_EQ(
        outcome,
        DispatchOutcome(Completed{json{{"exit_code", 0}, {"stdout", "done"}, {"terminal_id", 7}}}));
  }
}

// No limit is set here, so the message must be that of a stop.
TEST_F(TerminalCliDelegationTest, AStopDuringThePauseEndsTheWaitAtOnce) {
  runtime::CancellationToken stop;
  script_reads({json{{"text", "$ still running\n"}}});
  // The stop is tied to the answered read, which places it after the typing without any sleeping
  // in the test.
  pane_->after_answer = [&stop](const json& command) {
    if (command["action"] == "terminal_read") stop.cancel();
  };
  // The token is passed by value, yet canceling `stop` reaches the running call: copies share
  // their state.
  const auto outcome =
      drive({{"command", "make test"}}, {.poll_interval = std::chrono::hours(1)}, stop);
  EXPECT_EQ(outcome, DispatchOutcome(Failed{"delegate_to_cli was canceled"}));
  EXPECT_EQ(pane_->actions(), (std::vector<std::string>{"terminal_open", "terminal_type",
                                                        "terminal_read", "terminal_close"}));
  EXPECT_EQ(owner_of_terminal(), std::nullopt);
}

TEST_F(TerminalCliDelegationTest, AStoppedCallOpensNothingAndAStopWinsOverTheLimit) {
  script_reads({json{{"text", "$ still running\n"}}});
  runtime::CancellationToken stopped;
  stopped.cancel();
  // Stopped before the call, so the default timings don't matter: it returns before it opens a
  // terminal.
  EXPECT_EQ(drive({{"command", "make test"}}, {}, stopped),
            DispatchOutcome(Failed{"delegate_to_cli was canceled"}));
  EXPECT_TRUE(pane_->actions().empty());

  // The limit has passed at once; the stop comes as soon as the terminal is
  // open. Both have fired when the wait ends: the stop is what it reports.
  runtime::CancellationToken stop;
  pane_->after_answer = [&stop](const json& command) {
    if (command["action"] == "terminal_open") stop.cancel();
  };
  // A limit of 0 is a real limit, not a missing one. Since `cancel` has fired as well, the
  // delegation reports the stop and not "timed out after 0ms".
  EXPECT_EQ(drive({{"command", "make test"}, {"timeout_ms", 0}},
                  {.poll_interval = std::chrono::hours(1)}, stop),
            DispatchOutcome(Failed{"delegate_to_cli was canceled"}));
  // The terminal was opened in spite of both, so it still has to be closed.
  EXPECT_EQ(pane_->actions().back(), "terminal_close");
}

}  // namespace
}  // namespace tavolen::core::cli_delegation
