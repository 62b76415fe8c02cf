/*
 * Runs the list and respond handlers against a fresh database and a scratch vault. The fixture
 * wires a queue and the skills, spaces and workflows managers into the dependencies and leaves the
 * tool-call answerer empty, since the tests call the proposal path directly. A typical test files
 * a proposal as a table row, decides it through the handler, then checks the answer text, the
 * stored status and what was written to the vault. The final test checks the slug, trigger and
 * addition helpers without the fixture.
 */
#include "core/approval_queue/approval_methods.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "base/file.h"
#include "core/memory/core_memory.h"
#include "core/testing/db_fixture.h"
#include "core/testing/read_then_answer.h"
#include "core/vault/vault.h"

namespace tavolen::core::approval_queue {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;
using storage::testing_support::exec;

// "code message" of a refusal, or the answer's JSON text.
std::string answer_of(const server::RequestResult& result) {
  if (!result) return std::to_string(result.error().code) + " " + result.error().message;
  return result->dump();
}

// The methods' answers to params given as JSON, read as the method table
// reads them.
server::RequestResult list_with(const ApprovalDeps& deps, const std::optional<json>& params) {
  return testing::read_then_answer<protocol::ApprovalsListParams>(
      params, [&](const auto& record) { return list_approvals(deps, record); });
}
server::RequestResult respond_with(const ApprovalDeps& deps, const std::optional<json>& params) {
  // Refusals for missing params or a missing id arise while the record is read;
  // respond_to_approval itself checks the action.
  return testing::read_then_answer<protocol::ApprovalsRespondParams>(
      params, [&](const auto& record) { return respond_to_approval(deps, record); });
}

class ApprovalMethodsTest : public storage::testing_support::FreshDbTest {
 protected:
  void SetUp() override {
    // Ends the set-up if the base class failed, because the next line dereferences db_.
    ASSERT_NO_FATAL_FAILURE(FreshDbTest::SetUp());
    queue_ = std::make_shared<ApprovalQueue>(*db_);
    vault_ = scratch_.path() / "vault";
    // Only the spaces folder is made in advance. The .tavolen folder is left out, so tests can
    // take its absence as proof that nothing was written there.
    fs::create_directories(vault_ / "spaces");
    skills_ = std::make_shared<skills::SkillsManager>(vault_ / ".tavolen" / "skills");
    spaces_ = std::make_shared<spaces::SpacesManager>(vault_ / "spaces", *db_);
    workflows_ = std::make_shared<workflows::WorkflowsManager>(vault_ / ".tavolen" / "workflows");
    deps_ = ApprovalDeps{queue_, {vault_, skills_, spaces_, workflows_}, {}};
  }

  // Files a proposal as the agents' tools do and returns its id.
  std::int64_t propose(const std::string& kind, const json& payload,
                       std::optional<std::int64_t> created_at = std::nullopt) {
    // Without a given time the clock is incremented first, so successive proposals get 101, 102
    // and so on.
    exec(*db_, "INSERT INTO approval_queue (kind, payload_json, created_at) VALUES ('" + kind +
                   "', '" + payload.dump() + "', " + std::to_string(created_at.value_or(++clock_)) +
                   ")");
    // The list is newest first, so its front is the row just inserted as long as no earlier row
    // has a later time. A failed or empty list fails the test and yields -1.
    auto items = queue_->list(std::nullopt);
    EXPECT_TRUE(items && !items->empty());
    return items && !items->empty() ? items->front().id : -1;
  }

  std::string respond(const json& params) { return answer_of(respond_with(deps_, params)); }
  std::string approve(std::int64_t id) { return respond({{"id", id}, {"action", "approve"}}); }

  std::string status_of(std::int64_t id) {
    // A failed read and a missing row give the same placeholder, so a status comparison fails
    // readably instead of dereferencing an empty optional.
    const auto item = queue_->get(id).value_or(std::nullopt);
    return item ? item->status : "<none>";
  }

  std::int64_t clock_ = 100;  // each proposal newer than the last
  std::shared_ptr<ApprovalQueue> queue_;
  fs::path vault_;
  std::shared_ptr<skills::SkillsManager> skills_;
  std::shared_ptr<spaces::SpacesManager> spaces_;
  std::shared_ptr<workflows::WorkflowsManager> workflows_;
  // Uses the same queue and managers as the members above, so tests can inspect what the handlers
  // changed.
  ApprovalDeps deps_;
};

TEST_F(ApprovalMethodsTest, ListsNewestFirstFilteredOnlyByAStringStatus) {
  // The explicit times 10 and 20 fix the order: the tool call is newer and lists first.
  const auto older = propose("skill_proposal", {{"name", "a"}}, 10);
  const auto newer = queue_->submit_tool_call({{"toolUseId", "t"}}, 20);
  ASSERT_TRUE(newer);
  // Approving one item leaves one approved and one pending, so each status filter below matches
  // exactly one.
  ASSERT_EQ(approve(older), R"({"applied":{"name":"a"}})");

  auto ids = [&](const std::optional<json>& params) {
    auto listed = list_with(deps_, params);
    EXPECT_TRUE(listed) << answer_of(listed);
    std::vector<std::int64_t> found;
    for (const auto& item : (*listed)["items"]) found.push_back(item["id"]);
    return found;
  };
  EXPECT_EQ(ids(json{{"status", "pending"}}), std::vector<std::int64_t>{*newer});
  EXPECT_EQ(ids(json{{"status", "approved"}}), std::vector<std::int64_t>{older});
  // None of these carries a status string: absent params, an empty object, the number 5 and an
  // array. Each lists both items instead of being refused.
  for (const auto& all :
       {std::optional<json>(), std::optional<json>(json::object()),
        std::optional<json>(json{{"status", 5}}), std::optional<json>(json::array({"pending"}))}) {
    EXPECT_EQ(ids(all), (std::vector<std::int64_t>{*newer, older}));
  }
  const auto listed = list_with(deps_, std::nullopt);
  // Compared as JSON values, so the order in which the members are written here does not matter.
  EXPECT_EQ((*listed)["items"][0], json({{"id", *newer},
                                         {"kind", "tool_call"},
                                         {"payload", {{"toolUseId", "t"}}},
                                         {"evidence", nullptr},
                                         {"created_at", 20},
                                         {"status", "pending"},
                                         {"decision", nullptr},
                                         {"decision_at", nullptr}}));

  // Default dependencies hold no queue, which is answered with JSON-RPC's internal error code, not
  // as a fault in the params.
  const ApprovalDeps without{};
  EXPECT_EQ(answer_of(list_with(without, std::nullopt)), "-32603 no approval queue");
}

TEST_F(ApprovalMethodsTest, RefusesRequestsItCannotRead) {
  const auto id = propose("skill_proposal", {{"name", "x"}});
  // The cases run from params that cannot be read, through actions the handler refuses, to an id
  // without a row. An id must be an integer that fits std::int64_t: 3.0 is a floating-point value,
  // and 18446744073709551615 exceeds the maximum of 9223372036854775807. Action names are
  // case-sensitive.
  const std::pair<std::optional<json>, std::string> cases[] = {
      {std::nullopt, "-32602 missing params"},
      {json::array({id, "approve"}), "-32602 missing `id`"},
      {json{{"id", 3.0}, {"action", "approve"}}, "-32602 missing `id`"},
      {json{{"id", "3"}, {"action", "approve"}}, "-32602 missing `id`"},
      {json{{"id", 18446744073709551615ULL}, {"action", "approve"}}, "-32602 missing `id`"},
      {json{{"id", id}}, "-32602 missing `action`"},
      {json{{"id", id}, {"action", 1}}, "-32602 missing `action`"},
      {json{{"id", id}, {"action", "Approve"}}, "-32602 unknown action `Approve`"},
      {json{{"id", 99}, {"action", "approve"}}, "-32602 approval 99"},
  };
  for (const auto& [params, expected] : cases) {
    EXPECT_EQ(answer_of(respond_with(deps_, params)), expected)
        << (params ? params->dump() : "absent");
  }
  // Several refused requests named this item, and none may have decided it.
  EXPECT_EQ(status_of(id), "pending");
  const ApprovalDeps without{};
  // The action is valid, so the request passes that check and is refused at the queue lookup after
  // it.
  EXPECT_EQ(answer_of(respond_with(without, json{{"id", id}, {"action", "approve"}})),
            "-32603 no approval queue");
}

TEST_F(ApprovalMethodsTest, AnApprovedSkillIsWrittenWithItsNameAsWritten) {
  // The description contains a colon, a hash sign and a line break, which have meaning in YAML;
  // reading it back unchanged below shows that writing preserved them.
  const json payload = {{"name", "Daily Standup Notes"},
                        {"description", "Notes: the #1 habit\nsecond: line"},
                        {"body", "Write the notes."}};
  const auto id = propose("skill_proposal", payload);
  EXPECT_EQ(approve(id), json({{"applied", payload}}).dump());
  // The folder takes the slug, lower-cased and hyphenated, while the file keeps the name as
  // proposed.
  const fs::path skill_md = vault_ / ".tavolen/skills/daily-standup-notes/SKILL.md";
  const auto text = base::read_file(skill_md);
  ASSERT_TRUE(text);
  EXPECT_TRUE(text->starts_with("---\nname: Daily Standup Notes\n")) << *text;
  // The proposed body has no final line break; the written file gains one.
  EXPECT_TRUE(text->ends_with("\n---\n\nWrite the notes.\n")) << *text;
  const auto skill = skills_->get("daily-standup-notes").value_or(std::nullopt);
  if (!skill) FAIL() << "the proposed skill was not written";
  EXPECT_EQ(skill->frontmatter.name, "Daily Standup Notes");
  EXPECT_EQ(skill->frontmatter.description, "Notes: the #1 habit\nsecond: line");

  // A second answer applies nothing.
  fs::remove_all(skill_md.parent_path());
  EXPECT_EQ(approve(id), R"({"alreadyResponded":true,"applied":null})");
  // The first approval had created this folder and the test removed it, so finding it again would
  // mean the repeat had written the skill.
  EXPECT_FALSE(fs::exists(skill_md.parent_path()));
}

TEST_F(ApprovalMethodsTest, EditThenApproveAppliesAndKeepsTheEditedPayload) {
  const auto id = propose("skill_proposal", {{"name", "First"}, {"body", "b"}});
  EXPECT_EQ(
      respond({{"id", id}, {"action", "edit_then_approve"}, {"payload", {{"name", "Other"}}}}),
      R"({"applied":{"name":"Other"}})");
  const auto text = base::read_file(vault_ / ".tavolen/skills/other/SKILL.md");
  ASSERT_TRUE(text);
  // The edited payload replaces the proposed one and is not merged with it: the original body "b"
  // is gone, and the missing description is written as an empty string.
  EXPECT_EQ(*text, "---\nname: Other\ndescription: \"\"\n---\n\n\n");
  EXPECT_FALSE(fs::exists(vault_ / ".tavolen/skills/first"));
  const auto item = queue_->get(id).value_or(std::nullopt);
  if (!item) FAIL() << "the proposal is gone";
  // The row now holds the edited payload, so the queue records what was applied rather than what
  // was proposed.
  EXPECT_EQ(item->payload, json({{"name", "Other"}}));
}

TEST_F(ApprovalMethodsTest, DeclinesWriteNothing) {
  const auto declined = propose("skill_proposal", {{"name", "Never"}});
  EXPECT_EQ(respond({{"id", declined}, {"action", "decline"}}), R"({"applied":null})");
  const auto forever = propose("project_proposal", {{"name", "Never Again"}});
  EXPECT_EQ(respond({{"id", forever}, {"action", "decline_forever"}}), R"({"applied":null})");
  EXPECT_EQ(status_of(declined), "declined");
  // Both kinds of decline end in the same status.
  EXPECT_EQ(status_of(forever), "declined");
  EXPECT_FALSE(fs::exists(vault_ / ".tavolen/skills"));
  // The spaces folder exists from the set-up, so the check is for the proposal's own folder.
  EXPECT_FALSE(fs::exists(vault_ / "spaces/never-again"));
}

TEST_F(ApprovalMethodsTest, CoreDiffAppendsToTheChosenSection) {
  memory::CoreMemory profile;
  profile.pinned_context = "Lives in Oslo\n\n";
  ASSERT_TRUE(memory::CoreMemory::save(vault_, profile, 1));
  // The agent_persona slot lands in the preferences section. An unknown slot is still approved and
  // echoed as applied, yet leaves the sections checked below untouched.
  const std::pair<const char*, const char*> additions[] = {
      {"pinned_context", "Prefers metric units"},
      {"agent_persona", "Be brief"},
      {"identity", "Ana"},
      {"unknown", "ignored"},
  };
  for (const auto& [slot, addition] : additions) {
    const json payload = {{"slot", slot}, {"addition", addition}};
    EXPECT_EQ(approve(propose("core_diff", payload)), json({{"applied", payload}}).dump());
  }
  const auto loaded = memory::CoreMemory::load(vault::profile_path_of(vault_));
  ASSERT_TRUE(loaded);
  // The saved text ended in two line breaks; appending leaves a single one between the old text
  // and the new.
  EXPECT_EQ(loaded->pinned_context, "Lives in Oslo\nPrefers metric units");
  EXPECT_EQ(loaded->preferences, "Be brief");
  EXPECT_EQ(loaded->identity, "Ana");
}

TEST_F(ApprovalMethodsTest, AProjectProposalCreatesASpace) {
  // The answer shows goal before name because JSON objects here keep their keys sorted.
  EXPECT_EQ(approve(propose("project_proposal", {{"name", "Garden Plans"}, {"goal", "Grow"}})),
            R"({"applied":{"goal":"Grow","name":"Garden Plans"}})");
  const auto space = spaces_->load("garden-plans");
  ASSERT_TRUE(space) << space.error().to_string();
  EXPECT_EQ(space->name, "Garden Plans");
  EXPECT_EQ(space->goal, "Grow");
  // A name without letters or digits takes the spaces' fallback slug.
  EXPECT_EQ(approve(propose("project_proposal", {{"name", "!!!"}})),
            R"({"applied":{"name":"!!!"}})");
  // "!!!" leaves nothing to build a slug from, so the folder becomes "space"; skills and workflows
  // refuse such a name instead.
  EXPECT_TRUE(spaces_->load("space"));
}

TEST_F(ApprovalMethodsTest, ASkillNameWithoutASlugIsRefusedAndStaysDecided) {
  // Three ways to have no usable name: punctuation and spaces only, a number instead of a string,
  // and no name at all.
  for (const json& payload : {json{{"name", "  !!  "}}, json{{"name", 5}}, json::object()}) {
    const auto id = propose("skill_proposal", payload);
    EXPECT_EQ(approve(id),
              "-32602 cannot apply skill_proposal: its name has no letter or digit to name its "
              "folder")
        << payload;
    // The decision is stored before the proposal is applied, so the refusal does not return the
    // item to pending.
    EXPECT_EQ(status_of(id), "approved");
  }
  EXPECT_FALSE(fs::exists(vault_ / ".tavolen/skills"));
}

TEST_F(ApprovalMethodsTest, AWorkflowProposalWritesTheWorkflowWithItsTriggerOrAManualOne) {
  const json nightly = {{"name", "Nightly: digest #1"},
                        {"body", "Sum up the day."},
                        {"trigger", {{"kind", "cron"}, {"spec", "0 22 * * *"}}}};
  EXPECT_EQ(approve(propose("workflow_proposal", nightly)), json({{"applied", nightly}}).dump());
  // "Nightly: digest #1" becomes nightly-digest-1: the colon and space together give one hyphen,
  // as do the space and hash sign.
  const auto written = workflows_->get("nightly-digest-1");
  ASSERT_TRUE(written) << written.error().to_string();
  const auto& workflow = *written;
  if (!workflow) FAIL() << "the proposed workflow was not written";
  EXPECT_EQ(workflow->meta.name, "Nightly: digest #1");
  EXPECT_EQ(workflow->body, "Sum up the day.\n");
  const auto config = base::read_file(vault_ / ".tavolen/workflows/nightly-digest-1/config.json");
  ASSERT_TRUE(config);
  // Parsed before comparing, so the file's spacing and key order do not matter.
  EXPECT_EQ(json::parse(*config), json({{"trigger", nightly["trigger"]}}));

  EXPECT_EQ(approve(propose("workflow_proposal", {{"name", "Weekly"}, {"body", "b"}})),
            R"({"applied":{"body":"b","name":"Weekly"}})");
  const auto manual = base::read_file(vault_ / ".tavolen/workflows/weekly/config.json");
  ASSERT_TRUE(manual);
  // This payload named no trigger, so the manual default was written.
  EXPECT_EQ(json::parse(*manual), json({{"trigger", {{"kind", "manual"}}}}));

  const auto unnamed = propose("workflow_proposal", {{"name", "!!"}});
  EXPECT_EQ(approve(unnamed),
            "-32602 cannot apply workflow_proposal: its name has no letter or digit to name its "
            "folder");
  EXPECT_EQ(status_of(unnamed), "approved");
}

TEST_F(ApprovalMethodsTest, ProposalsWithoutTheirTargetAreApprovedWithoutEffect) {
  // Clears the targets but keeps the queue, so decisions are still recorded while the proposals
  // have nowhere to go.
  deps_.proposals = {};
  for (const char* kind :
       {"skill_proposal", "project_proposal", "core_diff", "workflow_proposal", "something_else"}) {
    // One payload serves each kind: name for skills, projects and workflows, slot and addition for
    // core_diff.
    const json payload = {{"name", "Quiet"}, {"slot", "identity"}, {"addition", "x"}};
    EXPECT_EQ(approve(propose(kind, payload)), json({{"applied", payload}}).dump()) << kind;
  }
  // The set-up created this folder, so it must be empty, whereas .tavolen must not exist at all.
  EXPECT_TRUE(fs::is_empty(vault_ / "spaces"));
  EXPECT_FALSE(fs::exists(vault_ / ".tavolen"));
}

TEST(ProposalSlug, FollowsTheNameRule) {
  // Spaces and punctuation at either end leave no hyphen, and the comma with its space gives just
  // one.
  EXPECT_EQ(proposal_slug("  Weekly Review, 2nd edition!  "), "weekly-review-2nd-edition");
  // The accented letter is not kept or turned into a plain e; together with the space after it, it
  // yields one hyphen.
  EXPECT_EQ(proposal_slug("Café au lait"), "caf-au-lait");
  EXPECT_EQ(proposal_slug("ÀB"), "b");
  EXPECT_EQ(proposal_slug("?!"), "");
  EXPECT_EQ(default_workflow_trigger(), json({{"kind", "manual"}}));
  // An addition that is not a string counts as empty text.
  EXPECT_EQ(proposal_addition({{"addition", 3}}), "");
}

}  // namespace
}  // namespace tavolen::core::approval_queue
