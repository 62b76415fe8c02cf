/*
 * Covers recall at three levels: reading arguments into a request, formatting hits built by hand,
 * and the whole tool over a real store in a fresh database. The first two need no database, so the
 * edge cases sit there in tables. The last stores one turn in the project "proj", one with no
 * project and one in "other", then tells from the conversation ids in the Markdown which turns a
 * scope let through.
 */
#include "core/tools/builtin/memory_recall.h"

#include <gtest/gtest.h>

#include <set>
#include <variant>

#include "core/testing/db_fixture.h"

namespace tavolen::core::tools {
namespace {

using nlohmann::json;
using Scope = memory::RecallScope;

// The scope as one comparable text: "all", "conversation c", "project p",
// "space p" or "space -".
std::string shown(const Scope& scope) {
  // The scope is a variant, so turning it into text lets the table below compare plain strings.
  return std::visit(
      [](const auto& value) -> std::string {
        using T = std::decay_t<decltype(value)>;
        if constexpr (std::is_same_v<T, Scope::All>) {
          return "all";
        } else if constexpr (std::is_same_v<T, Scope::Conversation>) {
          return "conversation " + value.conversation_id.str();
        } else if constexpr (std::is_same_v<T, Scope::Project>) {
          return "project " + value.slug;
        } else {
          // The last branch takes the remaining alternative, whose slug is optional: "-" stands
          // for no active space.
          return "space " + value.slug.value_or("-");
        }
      },
      scope.value);
}

TEST(MemoryRecallArgs, ReadsQueryCountAndScope) {
  // Rows with "proj" active and a scope given show that the scope replaces the active space.
  // Counts of -2, 2.5 and "4" fall back to 8, while 0 is kept. A null scope still counts as given,
  // so it means all turns and not the active space.
  const struct {
    json args;
    std::optional<std::string> active;
    std::size_t k;
    const char* scope;
  } cases[] = {
      {{{"query", "q"}}, std::nullopt, 8, "space -"},
      {{{"query", "q"}}, "proj", 8, "space proj"},
      {{{"query", "q"}, {"k", 3}}, "proj", 3, "space proj"},
      {{{"query", "q"}, {"k", 0}}, std::nullopt, 0, "space -"},
      {{{"query", "q"}, {"k", -2}}, std::nullopt, 8, "space -"},
      {{{"query", "q"}, {"k", 2.5}}, std::nullopt, 8, "space -"},
      {{{"query", "q"}, {"k", "4"}}, std::nullopt, 8, "space -"},
      {{{"query", "q"}, {"scope", "all"}}, "proj", 8, "all"},
      {{{"query", "q"}, {"scope", "this_conv"}}, "proj", 8, "all"},
      {{{"query", "q"}, {"scope", "this_conv"}, {"conversation_id", "th_1"}},
       "proj",
       8,
       "conversation th_1"},
      {{{"query", "q"}, {"scope", "this_conv"}, {"conversation_id", 5}}, "proj", 8, "all"},
      {{{"query", "q"}, {"scope", {{"project", "p"}}}}, "proj", 8, "project p"},
      {{{"query", "q"}, {"scope", {{"project", 3}, {"conversation", "th_2"}}}},
       "proj",
       8,
       "conversation th_2"},
      {{{"query", "q"}, {"scope", json::object()}}, "proj", 8, "all"},
      {{{"query", "q"}, {"scope", "everything"}}, "proj", 8, "all"},
      {{{"query", "q"}, {"scope", nullptr}}, "proj", 8, "all"},
  };
  for (const auto& c : cases) {
    // Names the row's arguments in any failure below, as the rows share these checks.
    SCOPED_TRACE(c.args.dump());
    const auto request = read_recall_args(c.args, [&] { return c.active; });
    ASSERT_TRUE(request.has_value());
    EXPECT_EQ(request->query, "q");
    EXPECT_EQ(request->k, c.k);
    EXPECT_EQ(shown(request->scope), c.scope);
  }
  // Arrays and plain strings are included because the reader must refuse them before looking up a
  // key.
  for (const json& args : {json{{"query", 1}}, json::object(), json::array(), json("q")}) {
    EXPECT_EQ(read_recall_args(args, [] { return std::nullopt; }),
              std::unexpected(std::string("missing string arg `query`")))
        << args.dump();
  }
}

TEST(MemoryRecallFormat, OneLinePerHitOrNoMatchingTurns) {
  EXPECT_EQ(format_recall_hits({}), (json{{"count", 0}, {"markdown", "No matching turns."}}));
  memory::RecallHit first;
  first.turn.id = 1;
  first.turn.conversation_id = protocol::ThreadId("th_a");
  first.turn.turn_index = 3;
  first.turn.role = "user";
  first.turn.content = "the plan";
  first.turn.source = "live";
  // The copy keeps the conversation id and content, so the two expected lines differ just in role,
  // index, source and provenance.
  memory::RecallHit second = first;
  second.turn.role = "assistant";
  second.turn.turn_index = 4;
  second.turn.source = "backfill";
  second.turn.provenance = "import";
  // The first hit has no provenance and its brackets close after the source; the second adds ",
  // import" there.
  EXPECT_EQ(format_recall_hits({first, second}),
            (json{{"count", 2},
                  {"markdown",
                   "- **user** (conv `th_a` #3, live): the plan\n"
                   "- **assistant** (conv `th_a` #4, backfill, import): the plan"}}));
}

class MemoryRecallTest : public storage::testing_support::FreshDbTest {
 protected:
  void SetUp() override {
    // The database and scratch directory used below come from the base fixture, so its setup goes
    // first.
    FreshDbTest::SetUp();
    memory_ = std::make_shared<memory::SqliteMemoryStore>(*db_, embeddings::shared_embedder(),
                                                          scratch_.path() / "vault");
    spaces_ = std::make_shared<spaces::SpacesManager>(scratch_.path() / "spaces", *db_);
    // The three texts share the words "harbour lighthouse", so one query can match them all and
    // the scope decides which come back.
    append("th_p", "harbour lighthouse notes", "proj");
    append("th_g", "harbour lighthouse global", std::nullopt);
    append("th_o", "harbour lighthouse elsewhere", "other");
  }

  void append(const std::string& conversation, const std::string& content,
              std::optional<std::string> project) {
    auto turn =
        memory::EpisodicTurn::make(protocol::ThreadId(conversation), 0, "user", content, "live");
    turn.project_slug = std::move(project);
    ASSERT_TRUE(memory_->append_episodic(std::move(turn)).has_value());
  }

  // Finds which of the seeded conversations the answer mentions; a set makes the comparison
  // independent of the hits' order.
  static std::set<std::string> conversations(const json& answer) {
    std::set<std::string> found;
    for (const char* id : {"th_p", "th_g", "th_o"}) {
      // The backticks are part of the search, as the formatted line puts the id between them.
      if (answer["markdown"].get<std::string>().find(std::string("`") + id + "`") !=
          std::string::npos) {
        found.insert(id);
      }
    }
    return found;
  }

  std::shared_ptr<memory::SqliteMemoryStore> memory_;
  std::shared_ptr<spaces::SpacesManager> spaces_;
};

TEST_F(MemoryRecallTest, WithoutAScopeKeepsToTheActiveSpaceAndGlobalTurns) {
  const MemoryRecall tool(memory_, spaces_);
  EXPECT_EQ(tool.effect(), ToolEffect::Read);
  EXPECT_EQ(tool.cacheable(), std::nullopt);
  const json query{{"query", "harbour lighthouse"}};

  auto answer = tool.call(query);
  ASSERT_TRUE(answer.has_value()) << answer.error();
  // No space has been made active yet, so the turns of "proj" and "other" are both left out.
  EXPECT_EQ(conversations(*answer), std::set<std::string>{"th_g"});
  EXPECT_EQ((*answer)["count"], 1);

  // The tool was built before this change and must still see it, since it asks for the active
  // space on each call without a scope.
  ASSERT_TRUE(spaces_->store().set_active_space("proj").has_value());
  answer = tool.call(query);
  ASSERT_TRUE(answer.has_value()) << answer.error();
  EXPECT_EQ(conversations(*answer), (std::set<std::string>{"th_g", "th_p"}));

  // Without a spaces manager no space is active.
  answer = MemoryRecall(memory_, nullptr).call(query);
  ASSERT_TRUE(answer.has_value()) << answer.error();
  EXPECT_EQ(conversations(*answer), std::set<std::string>{"th_g"});

  // Three turns are stored, so an answer of 2 shows that "k" caps the result.
  answer = tool.call(json{{"query", "harbour lighthouse"}, {"scope", "all"}, {"k", 2}});
  ASSERT_TRUE(answer.has_value()) << answer.error();
  EXPECT_EQ((*answer)["count"], 2);

  // A named project leaves out global turns too, although "harbour" also occurs in th_g, and it
  // overrides the active "proj".
  answer = tool.call(json{{"query", "harbour"}, {"scope", {{"project", "other"}}}});
  ASSERT_TRUE(answer.has_value()) << answer.error();
  EXPECT_EQ(conversations(*answer), std::set<std::string>{"th_o"});

  EXPECT_EQ(tool.call(json{{"k", 1}}), ToolResult(std::unexpected("missing string arg `query`")));
}

}  // namespace
}  // namespace tavolen::core::tools
