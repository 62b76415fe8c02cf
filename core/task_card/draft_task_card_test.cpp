/*
 * Checks the drafted card, the title casing behind it, the tool wrapper and the merge into a spawn
 * input. The drafting rules are held in a table of whole expected cards, so changed wording or an
 * additional member shows up as a failure. Casing is also tested directly through title_case,
 * where a difference is easier to place than in a full card. The merge tests settle which values
 * count as missing and which must survive untouched.
 */
#include "core/task_card/draft_task_card.h"

#include <gtest/gtest.h>

#include <string>

#include "core/task_card/draft_task_card_tool.h"
#include "core/task_card/title_case.h"

namespace tavolen::core::task_card {
namespace {

using nlohmann::json;

// Expected wherever the arguments hold no usable goal and the task text does not ask for research,
// even when the title or artifact is matched by a keyword.
constexpr const char* kFallbackGoal =
    "Complete the proposed task and return a concise summary of the outcome.";

struct CardCase {
  const char* name;
  // Plain JSON rather than a fixed structure, so a row can also pass an array or members of the
  // wrong type.
  json arguments;
  json card;  // the expected card, whole
};

// Builds an expected card. A braced list such as {kFallbackGoal} becomes a one-element JSON array,
// and warnings left out mean an empty array, not an absent member.
json card(std::string title, json goals, std::string artifact, json warnings = json::array()) {
  return json{{"task_title", std::move(title)},
              {"goals", std::move(goals)},
              {"review_artifact", std::move(artifact)},
              {"write_warnings", std::move(warnings)}};
}

// Title, goals and artifact are derived separately: "find a source" keeps its own words as the
// title, yet gets the research goals and the research artifact. Goals that are blank or not
// strings are dropped, and a list with nothing left after that counts as missing.
TEST(DraftTaskCard, DraftsEachCardAsTheRulesSay) {
  // "plan " is 5 characters and the X run 76. The expected title keeps the first 77 characters and
  // adds "...", 80 in all, which leaves 72 of the X.
  const std::string line81 = "plan " + std::string(76, 'X');  // 81 characters
  // Keyword rules differ in strictness. "rewrite" counts as "write" for the title, but warnings
  // are not a plain substring search: "send", "post", "Publishing" and "Repost" flag the goals at
  // zero-based positions 0, 2, 3 and 4, while "compost the sendable" at 5 stays unflagged.
  const CardCase cases[] = {
      {"empty arguments", json::object(),
       card("Proposed Task", {kFallbackGoal}, "Concrete artifact produced by the task")},
      {"arguments not an object", json::array({"task", "write"}),
       card("Proposed Task", {kFallbackGoal}, "Concrete artifact produced by the task")},
      {"a task that is not a string",
       {{"task", 5}},
       card("Proposed Task", {kFallbackGoal}, "Concrete artifact produced by the task")},
      {"rewrite contains write",
       {{"task", "Please rewrite the quarterly report"}},
       card("Draft Writing", {kFallbackGoal}, "Draft document")},
      {"a numbered bold first line",
       {{"task", "\n  \n1. **Plan** the offsite agenda\nmore"}},
       card("Plan the Offsite Agenda", {kFallbackGoal}, "Concrete artifact produced by the task")},
      {"an 81-character line",
       {{"task", line81}},
       card("Plan " + std::string(72, 'X') + "...", {kFallbackGoal},
            "Concrete artifact produced by the task")},
      {"casing: small words, capitals and inner capitals",
       {{"task", "a tale of two cities and the API of iPhone v2.0 well-being-of-all"}},
       card("A Tale of Two Cities and the API of IPhone V2.0 Well-Being-of-All", {kFallbackGoal},
            "Concrete artifact produced by the task")},
      {"given title, goals and artifact are kept, trimmed",
       {{"task", "research"},
        {"task_title", "  weekly notes for the team "},
        {"goals", {" Collect   the notes ", "", 3, "  "}},
        {"review_artifact", " notes page "}},
       card("Weekly Notes for the Team", {"Collect the notes"}, "notes page")},
      {"blank goals count as missing",
       {{"task", "find a source"}, {"goals", {"  ", 7, nullptr}}},
       card("Find a Source",
            {"Find concrete examples that match the user's premise.",
             "Document what each example used to make, what it shifted toward, and why the "
             "shift happened.",
             "Return a structured research brief with specific names, dates, and source links."},
            "Research brief document with examples, specifics, and source links")},
      {"research about companies splits its first goal at For each",
       {{"task", "Research examples of media companies"}},
       card("Research Examples",
            {"Find 6-8 concrete examples of companies or institutions that shifted from "
             "high-production, substantive, or difficult work to cheaper or more sensational "
             "output. For each:\n- original identity and specific titles\n- what they shifted to "
             "and specific examples\n- business reason for the shift\n- notable backlash, "
             "criticism, or internal fallout",
             "Return a structured brief with source links and a note on which examples are "
             "strongest for the essay argument."},
            "Research brief document with examples, specifics, and source links")},
      {"a For each with one clause stays",
       {{"task", "tidy"}, {"goals", {"Check links. For each: status;  ."}}},
       card("Tidy", {"Check links. For each: status; ."},
            "Concrete artifact produced by the task")},
      {"write warnings by word and by post",
       {{"task", "summarize the thread"},
        {"goals",
         {"send the invoice to the client", "summarize the thread", "post the recap on Friday",
          "Publishing", "Repost to the wiki", "compost the sendable"}}},
       card("Review and Summarize",
            {"send the invoice to the client", "summarize the thread", "post the recap on Friday",
             "Publishing", "Repost to the wiki", "compost the sendable"},
            "Concrete artifact produced by the task", {0, 2, 3, 4})},
      {"artifact by posting words",
       {{"task", "share on social"}},
       card("Share on Social", {kFallbackGoal}, "Links to the published posts")},
      {"artifact by message words",
       {{"task", "respond to Ana"}},
       card("Respond to Ana", {kFallbackGoal},
            "Sent message links or a copy of the final sent text")},
      {"the schema's title stands in for task_title",
       {{"task", "x"}, {"title", "launch emails"}},
       card("Launch Emails", {kFallbackGoal}, "Concrete artifact produced by the task")},
      {"feedback changes nothing",
       {{"task", "x"}, {"feedback", "make it about research"}},
       card("X", {kFallbackGoal}, "Concrete artifact produced by the task")},
  };
  for (const auto& c : cases) {
    // A non-fatal check, so one failing row does not hide the rows after it; the name tells them
    // apart in the output.
    EXPECT_EQ(draft_task_card(c.arguments), c.card) << c.name;
  }
}

TEST(DraftTaskCard, TitleCasingKeepsTheRestOfEachWord) {
  EXPECT_EQ(title_case("über café"), "Über Café");
  // The inner "ß" has to stay: upper-casing the whole word would turn it into "SS".
  EXPECT_EQ(title_case("straße"), "Straße");
  EXPECT_EQ(title_case("ßig deal"), "SSig Deal");  // full upper-casing of the first letter
  // The leading run "-*12." goes first, then the blank after it, then both "**" pairs, and last
  // the three blanks shrink to one.
  EXPECT_EQ(title_case("-*12. **bold**   words"), "Bold Words");
  // The marker run ends at the blank after "-", and a single run is stripped, so "1." survives;
  // made of a digit and a dot, it is then kept as written.
  EXPECT_EQ(title_case("- 1. step"), "1. Step");
  // The first "the" is capitalized for its position, "of" stays small, and "THE" is kept because
  // an all-capitals part is never tested as a small word.
  EXPECT_EQ(title_case("the end of THE line"), "The End of THE Line");
}

TEST(DraftTaskCard, ToolAnswersTheCardAndNeverFails) {
  const DraftTaskCard tool;
  EXPECT_EQ(tool.effect(), tools::ToolEffect::Read);
  // DraftTaskCard does not override cacheable() itself, so this guards the answer it inherits.
  EXPECT_FALSE(tool.cacheable());
  const auto result = tool.call(json{{"task", "write the brief"}});
  // Fatal on purpose: the next check dereferences the result, which needs a value.
  ASSERT_TRUE(result);
  EXPECT_EQ((*result)["task_title"], "Draft Writing");
  // A JSON string is not an object, so it is drafted like empty arguments instead of being
  // refused.
  EXPECT_TRUE(tool.call(json("not an object")).has_value());
}

// Three inputs show the merge: one partly filled, one with null and empty members, and one with
// odd but present values.
TEST(SpawnInputWithDraftedCard, FillsOnlyWhatIsMissingOrBlank) {
  const json input = {{"task", "research competitor pricing"},
                      {"task_title", "Pricing Scan"},
                      {"goals", {"List 5 competitors"}},
                      {"review_artifact", "   "},
                      {"review_before_run", true}};
  const json merged = spawn_input_with_drafted_card(input);
  EXPECT_EQ(merged["task_title"], "Pricing Scan");
  EXPECT_EQ(merged["goals"], json({"List 5 competitors"}));
  // Three blanks count as missing, so the artifact comes from the draft, where "research" in the
  // task selects the research brief.
  EXPECT_EQ(merged["review_artifact"],
            "Research brief document with examples, specifics, and source links");
  EXPECT_EQ(merged["review_before_run"], true);
  // The draft has this member too, but the merge copies just the three card fields a spawn input
  // may lack.
  EXPECT_FALSE(merged.contains("write_warnings"));
  EXPECT_EQ(input["review_artifact"], "   ");  // the caller's value is not changed

  // Null, an empty array and an absent member are the other forms of "missing", one for each card
  // field.
  const json blank = spawn_input_with_drafted_card(
      json{{"task", "email the team"}, {"task_title", nullptr}, {"goals", json::array()}});
  EXPECT_EQ(blank["task_title"], "Email the Team");
  EXPECT_EQ(blank["goals"], json({kFallbackGoal}));
  EXPECT_EQ(blank["review_artifact"], "Sent message links or a copy of the final sent text");

  // The merge does not check types: a number, an array holding an object and false are all present
  // values, so they stay, although drafting itself would ignore such a title or goal.
  const json kept = spawn_input_with_drafted_card(json{{"task", "x"},
                                                       {"task_title", 3},
                                                       {"goals", json::array({json{{"k", 1}}})},
                                                       {"review_artifact", false}});
  EXPECT_EQ(kept["task_title"], 3);
  EXPECT_EQ(kept["goals"], json::array({json{{"k", 1}}}));
  EXPECT_EQ(kept["review_artifact"], false);

  EXPECT_EQ(spawn_input_with_drafted_card(json("spawn")), json("spawn"));
  // Null as the whole input is a non-object and comes back as null; it is not filled the way a
  // null member is.
  EXPECT_EQ(spawn_input_with_drafted_card(nullptr), nullptr);
}

}  // namespace
}  // namespace tavolen::core::task_card
