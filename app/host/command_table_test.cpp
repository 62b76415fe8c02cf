/*
 * Exercises binding, lookup and dispatch through a fixture that owns a two-command table. Its
 * dispatch helper checks the handled flag and returns the answer the resolver delivered, or
 * nullopt when none came, while calls_ counts the handlers that ran. Together they tell an unknown
 * name from a command that stays silent.
 */
#include "app/host/command_table.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

namespace tavolen::app {
namespace {

using nlohmann::json;

struct Answer {
  bool ok = false;
  json value;
  bool operator==(const Answer&) const = default;
};

// A table of two commands: "echo" answers its `text`, "nothing" never answers.
class CommandTableFixture : public ::testing::Test {
 protected:
  CommandTableFixture() {
    table_.bind({"echo", CommandKind::Sync, {"text"}},
                [this](const CommandArgs& args, const Resolver& resolver) {
                  // Counted before decoding, so an invocation rejected for its arguments counts as
                  // a call too.
                  ++calls_;
                  auto text = args.text("text");
                  if (!decoded(text, resolver)) return;
                  resolver.resolve(*text);
                });
    table_.bind({"nothing", CommandKind::Async, {}},
                [this](const CommandArgs&, const Resolver&) { ++calls_; });
  }

  std::optional<Answer> dispatch(std::string_view name, const json& args,
                                 bool expect_handled = true) {
    std::optional<Answer> answer;
    // The resolver writes to a local by reference, which holds only because the handlers here
    // answer before dispatch returns or not at all; one that answered later would write to a dead
    // variable.
    EXPECT_EQ(table_.dispatch(name, args, Resolver([&answer](bool ok, json value) {
                                answer = Answer{ok, std::move(value)};
                              })),
              expect_handled)
        << name;
    return answer;
  }

  CommandTable table_;
  int calls_ = 0;
};

TEST_F(CommandTableFixture, ListsAndFindsTheCommandsInTheOrderBound) {
  std::vector<std::string> names;
  for (const auto& info : table_.commands()) {
    names.push_back(info.name);
    // Compares addresses: find must return the stored element itself, as dispatch derives the
    // handler's index from that pointer.
    EXPECT_EQ(table_.find(info.name), &info);
  }
  EXPECT_EQ(names, (std::vector<std::string>{"echo", "nothing"}));
  EXPECT_EQ(table_.find("echo")->args, (std::vector<std::string>{"text"}));
  EXPECT_EQ(table_.find("nothing")->kind, CommandKind::Async);
}

TEST_F(CommandTableFixture, DispatchesToTheHandlerOfTheExactName) {
  EXPECT_EQ(dispatch("echo", {{"text", "hi"}}), (Answer{true, "hi"}));
  EXPECT_EQ(dispatch("nothing", json::object()), std::nullopt);
  for (const std::string_view name : {"Echo", "echo ", "", "ech"}) {
    EXPECT_EQ(dispatch(name, {{"text", "hi"}}, false), std::nullopt);
    EXPECT_EQ(table_.find(name), nullptr) << name;
  }
  // One call each for echo and nothing; the four unknown names ran no handler.
  EXPECT_EQ(calls_, 2);
}

TEST_F(CommandTableFixture, ArgumentErrorsNameTheCommandDispatched) {
  EXPECT_EQ(dispatch("echo", {{"text", 1}}),
            (Answer{false,
                    "invalid args `text` for command `echo`: expected a string, found a "
                    "non-negative integer"}));
}

}  // namespace
}  // namespace tavolen::app
