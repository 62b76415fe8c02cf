/*
 * Runs the seven vault-writing tools against a temporary vault and checks their answers as well as
 * what ends up on disk. The fixture opens a database, builds the space and project managers on it
 * and creates one space, which stays inactive until a test activates it. Space and project tools
 * are called through those managers, while definition tools get a folder under the hidden layout
 * directory. Refusals are compared by their text and usually followed by a look at the folder
 * tree, to show that nothing was written. The last two tests go through the dispatcher, where
 * approval and registration are decided.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <memory>
#include <string>

#include "core/flavors/flavor_frontmatter.h"
#include "core/mutators/definition_mutators.h"
#include "core/mutators/place_mutators.h"
#include "core/mutators/register_mutator_tools.h"
#include "core/skills/skill_frontmatter.h"
#include "testing/temp_dir.h"
#include "testing/whole_file.h"

namespace tavolen::core::mutators {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;
using tavolen::testing::read_file;

// A caller whose writes no scope of its own limits.
const tools::WriteReach kAnyCaller = tools::WriteReach::unlimited();

// Turns a result into one comparable string. A success comes back as "<ok: ...>", so a test that
// expected a refusal fails showing the answer it got, and error() is not read on a result that
// holds a value.
std::string error_text(const tools::ToolResult& result) {
  return result ? "<ok: " + result->dump() + ">" : result.error();
}

// The text between the opening and the closing "---" lines of a document.
std::string frontmatter_of(const std::string& document) {
  // EXPECT is used here because gtest's ASSERT macros return without a value, which a function
  // returning a string cannot do.
  EXPECT_TRUE(document.starts_with("---\n")) << document;
  // The search starts at 4, just past the opening "---\n". In "---\nname: B\n---\n" the match is
  // at 11, so 7 characters, "name: B", come back without their last newline.
  const auto end = document.find("\n---\n", 4);
  EXPECT_NE(end, std::string::npos) << document;
  return document.substr(4, end - 4);
}

// Every entry of a folder tree, as paths relative to it.
std::vector<std::string> tree(const fs::path& folder) {
  std::vector<std::string> entries;
  // A missing folder and an empty one both give an empty list, so comparing with an empty vector
  // passes in either case.
  if (!fs::exists(folder)) return entries;
  for (const auto& entry : fs::recursive_directory_iterator(folder)) {
    entries.push_back(fs::relative(entry.path(), folder).string());
  }
  // Directory iteration has no defined order, so sorting is what makes the list comparable with a
  // fixed one.
  std::sort(entries.begin(), entries.end());
  return entries;
}

// Gives each test its own vault, database and managers. The tools themselves are built per call or
// per test on top of these.
class MutatorsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Links in the temporary path are resolved first, since tests compare whole path strings and
    // one location could otherwise be spelled in two ways.
    root_ = fs::canonical(scratch_.path());
    spaces_root_ = root_ / "vault" / "spaces";
    // Just the path is set and no folder is made, so an empty tree(layout_) later proves that a
    // refused call left nothing behind.
    layout_ = root_ / "vault" / ".tavolen";
    fs::create_directories(spaces_root_);
    auto db = storage::Db::open(root_ / "tavolen.db");
    // A fatal failure in SetUp makes gtest skip the test body, so no test runs on null managers.
    ASSERT_TRUE(db) << db.error().to_string();
    db_ = std::make_unique<storage::Db>(*db);
    spaces_ = std::make_unique<spaces::SpacesManager>(spaces_root_, *db_);
    projects_ = std::make_unique<projects::ProjectsManager>(spaces_root_, *db_);
    // The space is created but not activated. The test of the missing active space depends on
    // this, and tests that want the fallback must call activate themselves.
    ASSERT_TRUE(spaces_->create("work", "Work", std::nullopt));
  }

  // Builds a new tool for every call, so whatever carries over between two calls lives in the
  // managers, the database or the folders.
  tools::ToolResult create_project(const json& args) const {
    return CreateProject(*spaces_, *projects_).call(args);
  }
  tools::ToolResult archive_project(const json& args) const {
    return ArchiveProject(*spaces_, *projects_).call(args);
  }

  // Declared first and therefore destroyed last, after the managers and the database that work
  // with paths inside it.
  tavolen::testing::TempDir scratch_;
  fs::path root_, spaces_root_, layout_;
  std::unique_ptr<storage::Db> db_;
  std::unique_ptr<spaces::SpacesManager> spaces_;
  std::unique_ptr<projects::ProjectsManager> projects_;
};

// Each case leaves out or spoils one argument after the valid ones, so the message shows which
// argument was reached first.
TEST_F(MutatorsTest, ArgumentsAreReadInOrderAndTheFirstBadOneIsReported) {
  const MutateSpace space(*spaces_);
  const PromoteArtifact promote(*projects_);
  const MutateSkill skill(layout_ / "skills");
  const MutateFlavor flavor(layout_ / "flavors");
  const MutateWorkflow workflow(layout_ / "workflows");
  struct Case {
    // Holds a reference, so the tools above must outlive the table.
    const tools::ToolHandler& tool;
    json args;
    std::string error;
  };
  // A value of the wrong type is reported like an absent one: slug 3 gives the missing string
  // message, and arguments that are no object at all fail on the first name. For `paths`, "a.md"
  // is not an array, while {1, 2} is one whose entries are dropped as non-strings, which leaves it
  // empty.
  const Case cases[] = {
      {space, json::array(), "missing string arg `slug`"},
      {space, json{{"slug", "x"}}, "missing string arg `name`"},
      {promote, json("x"), "missing string arg `space`"},
      {promote, json{{"space", "work"}}, "missing string arg `project`"},
      {promote, json{{"space", "work"}, {"project", "p"}}, "missing array arg `paths`"},
      {promote, json{{"space", "work"}, {"project", "p"}, {"paths", "a.md"}},
       "missing array arg `paths`"},
      {promote, json{{"space", "work"}, {"project", "p"}, {"paths", {1, 2}}},
       "`paths` must not be empty"},
      {skill, json{{"slug", "s"}, {"name", "n"}}, "missing string arg `description`"},
      {flavor, json{{"slug", 3}, {"name", "n"}, {"description", "d"}}, "missing string arg `slug`"},
      {workflow, json{{"slug", "w"}}, "missing string arg `name`"},
  };
  for (const Case& c : cases) EXPECT_EQ(error_text(c.tool.call(c.args)), c.error) << c.args;
  EXPECT_EQ(error_text(create_project(json(5))), "missing string arg `name`");
  EXPECT_EQ(error_text(archive_project(json::array())), "missing string arg `slug`");
  EXPECT_EQ(tree(layout_), std::vector<std::string>{});
}

// The slug in the answer is the slugified one, "Deep Work" becoming "deep-work", and the folder
// carries the same name. The hint is compared word for word, so changing its text means changing
// it here too.
TEST_F(MutatorsTest, MutateSpaceCreatesTheSpaceAndPointsAtProjects) {
  const auto result = MutateSpace(*spaces_).call(
      json{{"slug", "Deep Work"}, {"name", "Deep work"}, {"goal", "Focus"}});
  ASSERT_TRUE(result) << result.error();
  EXPECT_EQ(result->at("slug"), "deep-work");
  EXPECT_EQ(result->at("next"),
            "The file at the space root (space.md; legacy overview.md) is the space's PROFILE — "
            "what this environment is for, its icon/theme/flavors — not a task list. Goal-shaped "
            "work belongs in projects: call create_project for the first concrete effort, and "
            "record its tasks one markdown file per task under the project's .tavolen/tasks/.");
  EXPECT_TRUE(fs::exists(spaces_root_ / "deep-work" / "space.md"));
  // Loading the space again shows that the goal was stored and not just accepted.
  const auto loaded = spaces_->load("deep-work");
  ASSERT_TRUE(loaded) << loaded.error().to_string();
  EXPECT_EQ(loaded->goal, "Focus");
}

TEST_F(MutatorsTest, CreateProjectInTheGivenOrActiveSpace) {
  const auto result = create_project(json{{"name", "Conference talk"}, {"space", "work"}});
  ASSERT_TRUE(result) << result.error();
  const std::string root = (spaces_root_ / "work" / "projects" / "conference-talk").string();
  EXPECT_EQ(result->at("space"), "work");
  EXPECT_EQ(result->at("slug"), "conference-talk");
  EXPECT_EQ(result->at("root"), root);
  // The hint must contain the absolute project root, since the model is told to write with full
  // paths.
  const std::string next = result->at("next");
  EXPECT_TRUE(next.starts_with("Write every file for this effort under " + root + " — e.g. `" +
                               root + "/draft.md`."))
      << next;
  EXPECT_NE(next.find("under `" + root + "/.tavolen/tasks/`."), std::string::npos) << next;
  EXPECT_TRUE(fs::is_directory(root));

  // From here on "work" is the active space. An explicit null for `space` counts as not given, so
  // the second project lands there too.
  ASSERT_TRUE(spaces_->activate("work", std::nullopt));
  const auto fallback = create_project(json{{"name", "Second"}, {"space", nullptr}});
  ASSERT_TRUE(fallback) << fallback.error();
  EXPECT_EQ(fallback->at("space"), "work");
  EXPECT_TRUE(fs::is_directory(spaces_root_ / "work" / "projects" / "second"));
}

// The space "work" exists, yet it is not picked on its own: both tools demand an active space or
// an explicit one, and they fail before any project folder appears.
TEST_F(MutatorsTest, CreateProjectWithoutAnySpaceCreatesNothing) {
  EXPECT_EQ(error_text(create_project(json{{"name", "Orphan"}})),
            "no active space — pass `space` explicitly");
  EXPECT_EQ(error_text(archive_project(json{{"slug", "orphan"}})),
            "no active space — pass `space` explicitly");
  EXPECT_EQ(tree(spaces_root_ / "work" / "projects"), std::vector<std::string>{});
}

// The create call is given the bad value as its space, because a project's slug is derived from
// its name. The archive call is given it as the project slug, with a valid space. The empty string
// is refused as well instead of falling back to the active space.
TEST_F(MutatorsTest, HostileSpaceAndProjectSlugsAreRefused) {
  for (const std::string hostile : {"../evil", "", "..", "a/b"}) {
    const std::string created = error_text(create_project(json{{"name", "x"}, {"space", hostile}}));
    EXPECT_NE(created.find("not a single path component"), std::string::npos)
        << hostile << ": " << created;
    const std::string archived =
        error_text(archive_project(json{{"slug", hostile}, {"space", "work"}}));
    EXPECT_NE(archived.find("not a single path component"), std::string::npos)
        << hostile << ": " << archived;
  }
  // Joined to the spaces folder, "../evil" would lead to vault/evil. Both that place and the one
  // inside the spaces folder must stay absent.
  EXPECT_FALSE(fs::exists(spaces_root_ / "evil"));
  EXPECT_FALSE(fs::exists(root_ / "vault" / "evil"));
}

TEST_F(MutatorsTest, ArchiveProjectNeedsARow) {
  ASSERT_TRUE(create_project(json{{"name", "Done"}, {"space", "work"}}));
  const auto result = archive_project(json{{"slug", "done"}, {"space", "work"}});
  ASSERT_TRUE(result) << result.error();
  // The whole answer is compared, so an added or missing key fails the test. The order of keys
  // does not matter.
  EXPECT_EQ(*result, json({{"next",
                            "If any deliverable in it is worth keeping long-term, suggest "
                            "promoting it to the space's Library (promote_artifact) — the user "
                            "approves promotions."},
                           {"slug", "done"},
                           {"space", "work"},
                           {"status", "archived"}}));
  EXPECT_TRUE(fs::is_directory(spaces_root_ / "work" / "projects" / "archived" / "done"));

  // A folder that merely carries a name is not a project.
  fs::create_directories(spaces_root_ / "work" / "projects" / "stray");
  EXPECT_EQ(error_text(archive_project(json{{"slug", "stray"}, {"space", "work"}})),
            "no project `stray` in space `work`");
  // The refusal comes before the folder is touched, so the stray one is still in place and has no
  // copy under archived.
  EXPECT_TRUE(fs::is_directory(spaces_root_ / "work" / "projects" / "stray"));
  EXPECT_FALSE(fs::exists(spaces_root_ / "work" / "projects" / "archived" / "stray"));
}

TEST_F(MutatorsTest, PromoteArtifactAnswersTheMoveReport) {
  ASSERT_TRUE(create_project(json{{"name", "Talk"}, {"space", "work"}}));
  tavolen::testing::write_file(spaces_root_ / "work" / "projects" / "talk" / "slides.txt", "s");
  const auto result =
      PromoteArtifact(*projects_)
          .call(json{
              {"space", "work"}, {"project", "talk"}, {"paths", {"slides.txt", 7, "missing.txt"}}});
  // Of the three entries, "slides.txt" is moved and "missing.txt" is reported as skipped. The
  // number 7 is dropped before the move and shows up in neither list.
  ASSERT_TRUE(result) << result.error();
  EXPECT_EQ(result->at("moved"), json({"slides.txt"}));
  ASSERT_EQ(result->at("skipped").size(), 1u);
  EXPECT_EQ(result->at("skipped")[0].at("path"), "missing.txt");
  EXPECT_TRUE(fs::exists(spaces_root_ / "work" / "library" / "slides.txt"));
}

TEST_F(MutatorsTest, MutateFlavorWritesSafeFrontmatterIntoTheSlugifiedFolder) {
  const fs::path flavors = layout_ / "flavors";
  const MutateFlavor flavor(flavors);
  const auto result = flavor.call(json{{"slug", "Code Builder"},
                                       {"name", "Builder"},
                                       {"description", "Builds things"},
                                       {"body", "You build."},
                                       {"tavolen_yaml", "can_spawn: none\n"}});
  ASSERT_TRUE(result) << result.error();
  EXPECT_EQ(*result, json({{"slug", "code-builder"}}));
  // The body gets a final newline that the argument did not have, while the sidecar is written
  // exactly as given.
  EXPECT_EQ(read_file(flavors / "code-builder" / "FLAVOR.md"),
            "---\nname: Builder\ndescription: Builds things\n---\n\nYou build.\n");
  EXPECT_EQ(read_file(flavors / "code-builder" / "tavolen.yaml"), "can_spawn: none\n");

  // Without a sidecar the one on disk stays; a hostile description stays one value.
  const std::string hostile = "Reviews: code # not a comment\nmodel: injected";
  // The same slug is written a second time, so the document is replaced. Written as a plain
  // scalar, the description would break at its ": ", lose the text after " #" and add a `model`
  // key on the second line.
  ASSERT_TRUE(flavor.call(
      json{{"slug", "code-builder"}, {"name", "Builder: v2"}, {"description", hostile}}));
  // Read with the frontmatter parser of the flavors code, since the exact quoting is left to the
  // YAML library and only the values matter.
  const auto read_back = flavors::FlavorFrontmatter::from_yaml(
      frontmatter_of(read_file(flavors / "code-builder" / "FLAVOR.md")));
  ASSERT_TRUE(read_back) << read_back.error().to_string();
  EXPECT_EQ(read_back->name, "Builder: v2");
  EXPECT_EQ(read_back->description, hostile);
  EXPECT_EQ(read_file(flavors / "code-builder" / "tavolen.yaml"), "can_spawn: none\n");
}

TEST_F(MutatorsTest, MutateFlavorWritesNothingWhenTheLoaderWouldRefuseIt) {
  const MutateFlavor flavor(layout_ / "flavors");
  // Only the prefix is compared, because the rest of the message is the parser's own text.
  EXPECT_TRUE(error_text(flavor.call(json{{"slug", "f"},
                                          {"name", "F"},
                                          {"description", "d"},
                                          {"tavolen_yaml", "can_spawn: [unclosed"}}))
                  .starts_with("tavolen.yaml: "));
  // 65 characters is one more than the limit, the shortest name that must be refused.
  EXPECT_EQ(error_text(flavor.call(
                json{{"slug", "f"}, {"name", std::string(65, 'n')}, {"description", "d"}})),
            "name exceeds 64 chars");
  // Neither call made even the flavor's folder, so the checks run before any directory is created.
  EXPECT_EQ(tree(layout_), std::vector<std::string>{});
}

TEST_F(MutatorsTest, MutateSkillReportsTheTierOfItsSidecar) {
  const fs::path skills = layout_ / "skills";
  const MutateSkill skill(skills);
  // Without a sidecar the tier is read_only. The missing body counts as empty, and so the document
  // ends in three newlines: the end of the closing "---" line, the blank line and the end of the
  // empty body.
  EXPECT_EQ(skill.call(json{{"slug", "My Skill!"}, {"name", "Mine"}, {"description", "Does it"}}),
            json({{"slug", "my-skill"}, {"tier", "read_only"}}));
  EXPECT_EQ(read_file(skills / "my-skill" / "SKILL.md"),
            "---\nname: Mine\ndescription: Does it\n---\n\n\n");
  EXPECT_FALSE(fs::exists(skills / "my-skill" / "tavolen.yaml"));

  // One tool dependency with a write effect is enough to raise the tier to write_effecting.
  const std::string sidecar =
      "dependencies:\n  tools:\n    - name: fs_write\n      effect: write\n";
  // Nothing in "!!!" can be kept in a slug, so the fallback "space" becomes the folder name.
  EXPECT_EQ(skill.call(json{{"slug", "!!!"},
                            {"name", "Writer"},
                            {"description", "# starts like a comment"},
                            {"body", "Steps"},
                            {"tavolen_yaml", sidecar}}),
            json({{"slug", "space"}, {"tier", "write_effecting"}}));
  EXPECT_EQ(read_file(skills / "space" / "tavolen.yaml"), sidecar);
  const auto read_back =
      skills::SkillFrontmatter::from_yaml(frontmatter_of(read_file(skills / "space" / "SKILL.md")));
  ASSERT_TRUE(read_back) << read_back.error().to_string();
  // Unquoted, a value starting with "#" would be read as a YAML comment and the description would
  // be lost.
  EXPECT_EQ(read_back->description, "# starts like a comment");
}

TEST_F(MutatorsTest, MutateWorkflowWritesItsDocumentAndConfiguration) {
  const fs::path workflows = layout_ / "workflows";
  const MutateWorkflow workflow(workflows);
  EXPECT_EQ(
      workflow.call(json{{"slug", "Daily Digest"}, {"name", "Daily digest"}, {"body", "Sum up."}}),
      json({{"slug", "daily-digest"}}));
  EXPECT_EQ(read_file(workflows / "daily-digest" / "workflow.md"),
            "---\nname: Daily digest\n---\n\nSum up.\n");
  // Without a `config` argument a manual trigger is written, indented by two spaces and with no
  // newline at the end.
  EXPECT_EQ(read_file(workflows / "daily-digest" / "config.json"),
            "{\n  \"trigger\": {\n    \"kind\": \"manual\"\n  }\n}");

  // The configuration may be any JSON value. A string is written as a JSON string, quotes
  // included, and is not parsed as JSON text.
  ASSERT_TRUE(workflow.call(json{{"slug", "daily-digest"}, {"name", "x"}, {"config", "as text"}}));
  EXPECT_EQ(read_file(workflows / "daily-digest" / "config.json"), "\"as text\"");
}

// A plain file sits where the definition's folder should be. The call must pass on the system's
// error and leave the file as it was.
TEST_F(MutatorsTest, AFileInTheWayFailsWithTheSystemText) {
  fs::create_directories(layout_ / "workflows");
  tavolen::testing::write_file(layout_ / "workflows" / "blocked", "a file");
  EXPECT_EQ(
      error_text(
          MutateWorkflow(layout_ / "workflows").call(json{{"slug", "blocked"}, {"name", "B"}})),
      "Not a directory (os error 20)");
  EXPECT_EQ(read_file(layout_ / "workflows" / "blocked"), "a file");
}

// A definition's folder that is a link leading out of the definitions folder
// (made by anyone who could write into the vault) is refused: nothing is
// written or replaced where the link leads. A link that stays inside the
// folder is still followed.
TEST_F(MutatorsTest, ALinkedDefinitionFolderIsNeverWrittenThrough) {
  // A sibling of the vault, so a link to it leaves the definitions folder while the test still
  // stays within its temporary directory.
  const fs::path outside = root_ / "outside";
  struct Case {
    const char* name;
    std::string folder;
    // Takes the folder as an argument because each tool is bound to its folder on construction.
    std::function<tools::ToolResult(const fs::path&)> call;
  };
  const std::vector<Case> cases{
      {"workflow", "workflows",
       [](const fs::path& folder) {
         return MutateWorkflow(folder).call(json{{"slug", "wl"}, {"name", "W"}});
       }},
      {"skill", "skills",
       [](const fs::path& folder) {
         return MutateSkill(folder).call(
             json{{"slug", "wl"}, {"name", "S"}, {"description", "d"}, {"tavolen_yaml", "a: 1"}});
       }},
      {"flavor", "flavors",
       [](const fs::path& folder) {
         return MutateFlavor(folder).call(
             json{{"slug", "wl"}, {"name", "F"}, {"description", "d"}});
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const fs::path folder = layout_ / c.folder;
    const fs::path target = outside / c.folder;
    fs::create_directories(folder);
    fs::create_directories(target);
    // The name is one that the workflow tool writes itself, so a write through the link would
    // replace "keep", not just add files beside it.
    tavolen::testing::write_file(target / "config.json", "keep");
    fs::create_directory_symlink(target, folder / "wl");

    EXPECT_EQ(error_text(c.call(folder)), "path escapes the workspace (symlink)");
    EXPECT_EQ(tree(target), std::vector<std::string>{"config.json"});
    EXPECT_EQ(read_file(target / "config.json"), "keep");

    // Inside the folder a link is a name like any other.
    fs::remove(folder / "wl");
    fs::create_directories(folder / "real");
    // The target is relative and resolves against the folder holding the link, so it points to the
    // sibling "real".
    fs::create_directory_symlink("real", folder / "wl");
    ASSERT_TRUE(c.call(folder));
    // The link must still be a link: the files went to "real" through it, and it was not replaced
    // by a folder of its own.
    EXPECT_TRUE(fs::is_symlink(folder / "wl"));
    EXPECT_FALSE(tree(folder / "real").empty());
  }
}

TEST_F(MutatorsTest, PromoteArtifactAlwaysAsksAndNeedsSpaceAndProject) {
  // A policy that never asks still leaves promotion to the user.
  tools::ToolDispatcher dispatcher(
      *db_, {"test", safety::sandbox::WorkspaceWrite{{"/vault"}, false},
             safety::EgressPosture::FirstTouch, safety::ApprovalPolicy::Never});
  register_mutator_tools(dispatcher,
                         {layout_ / "skills", layout_ / "flavors", layout_ / "workflows"}, *spaces_,
                         *projects_);
  // Begins with the backtick that closes the argument's name, so the cases below end their text
  // right after `space or `project.
  const std::string tail =
      "` — name the space and project the files live in (see your create_project/scratch "
      "results for slugs), then retry";
  using tools::DispatchOutcome;
  using tools::Failed;
  // The first case asks for approval although project q3 does not exist and no paths are given:
  // before approval only the two names are demanded. Empty strings, numbers and non-object
  // arguments all count as missing, and `space` is checked before `project`.
  const std::vector<std::pair<json, DispatchOutcome>> cases = {
      {json{{"space", "work"}, {"project", "q3"}}, tools::NeedsApproval{}},
      {json{{"space", "work"}}, Failed{"promote_artifact requires an explicit `project" + tail}},
      {json{{"space", "work"}, {"project", ""}},
       Failed{"promote_artifact requires an explicit `project" + tail}},
      {json{{"space", ""}, {"project", "q3"}},
       Failed{"promote_artifact requires an explicit `space" + tail}},
      {json{{"space", 3}, {"project", "q3"}},
       Failed{"promote_artifact requires an explicit `space" + tail}},
      {json::array({"work", "q3"}), Failed{"promote_artifact requires an explicit `space" + tail}},
      {json(nullptr), Failed{"promote_artifact requires an explicit `space" + tail}},
  };
  for (const auto& [args, expected] : cases) {
    EXPECT_EQ(dispatcher.dispatch("promote_artifact", args, kAnyCaller, 0), expected)
        << args.dump();
  }
  // Approved, the call runs: the project does not exist, and says so.
  const auto approved = dispatcher.execute_approved(
      "promote_artifact", json{{"space", "work"}, {"project", "q3"}, {"paths", {"a.md"}}},
      kAnyCaller, 0);
  // An approved call must not ask again. If it fails, the failure has to come from the tool's own
  // run and not from the check for explicit names.
  EXPECT_FALSE(std::holds_alternative<tools::NeedsApproval>(approved));
  if (const auto* failed = std::get_if<tools::Failed>(&approved)) {
    EXPECT_FALSE(failed->message.starts_with("promote_artifact requires")) << failed->message;
  }
}

TEST_F(MutatorsTest, RegistersTheSevenWritersInTheDispatcher) {
  tools::ToolDispatcher dispatcher(*db_, safety::PermissionProfile::builtins({}).front());
  register_mutator_tools(dispatcher,
                         {layout_ / "skills", layout_ / "flavors", layout_ / "workflows"}, *spaces_,
                         *projects_);
  for (const char* name : {"mutate_space", "create_project", "archive_project", "promote_artifact",
                           "mutate_skill", "mutate_flavor", "mutate_workflow"}) {
    const tools::ToolHandler* handler = dispatcher.handler(name);
    ASSERT_NE(handler, nullptr) << name;
    EXPECT_EQ(handler->effect(), tools::ToolEffect::Write) << name;
    // No writer offers a cacheable result, as an answer from a cache would stand in for a write
    // that did not happen.
    EXPECT_FALSE(handler->cacheable().has_value()) << name;
  }
  // Calls the handler directly, without the dispatcher's approval step. The three folders are
  // passed by position, so finding the file under flavors shows that this one was not swapped with
  // a neighbour.
  ASSERT_TRUE(dispatcher.handler("mutate_flavor")
                  ->call(json{{"slug", "r"}, {"name", "R"}, {"description", "d"}}));
  EXPECT_TRUE(fs::exists(layout_ / "flavors" / "r" / "FLAVOR.md"));
}

}  // namespace
}  // namespace tavolen::core::mutators
