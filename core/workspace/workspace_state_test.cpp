/*
 * Tests the path checks on a real directory tree with links, and the purely lexical operations on
 * invented paths such as /v. Before each test the fixture builds a fresh tree, folders first and
 * then the files and links that need them. Most path checks are tables of cases run against one
 * state, with the name or path printed on failure.
 */
#include "core/workspace/workspace_state.h"

#include <gtest/gtest.h>

#include <variant>

#include "testing/temp_dir.h"
#include "testing/whole_file.h"

namespace tavolen::core::workspace {
namespace {

namespace fs = std::filesystem;

// A vault V with a space S and an outside folder O beside it, holding links
// out of, into and around the vault:
//   D/vault = V, V/spaces/home = S, D/outside = O
class WorkspaceGuardTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The temporary folder may itself be reached through a link. Starting from its canonical form
    // lets expected paths be compared directly with real ones.
    d_ = fs::canonical(temp_.path());
    v_ = d_ / "vault";
    s_ = v_ / "spaces" / "home";
    o_ = d_ / "outside";
    for (const fs::path& dir : {s_ / "notes", s_ / "projects" / "p", s_ / ".tavolen" / "tasks",
                                v_ / ".tavolen" / "tasks", o_ / "deep" / "dir"}) {
      fs::create_directories(dir);
    }
    touch(o_ / "secret.txt");
    touch(s_ / "notes" / "a.md");
    fs::create_directory_symlink(o_, s_ / "out_link");
    fs::create_directory_symlink(s_ / "notes", s_ / "in_link");
    fs::create_directory_symlink(s_ / "notes", o_ / "to_vault");
    // Each of the two links names the other, so following either never ends at a file.
    fs::create_symlink("cycle_b", s_ / "cycle_a");
    fs::create_symlink("cycle_a", s_ / "cycle_b");
    // The target does not exist, yet a write through the link would create it in the outside
    // folder.
    fs::create_symlink(o_ / "new.md", s_ / "dangling_out");
    fs::create_directory_symlink(o_ / "deep" / "dir", s_ / "sub");
    // The text of this link reads like S/x.md, but "sub" is itself a link to O/deep/dir, so ".."
    // from there is O/deep and the link leads to O/deep/x.md.
    fs::create_symlink("sub/../x.md", s_ / "hop");
    // chain0 -> chain1 -> ... -> chain15 -> notes: 16 links from chain0, 15 from chain1.
    for (int i = 0; i < 16; ++i) {
      const fs::path target =
          i < 15 ? fs::path("chain" + std::to_string(i + 1)) : fs::path("notes");
      fs::create_symlink(target, s_ / ("chain" + std::to_string(i)));
    }
  }
  static void touch(const fs::path& path) { tavolen::testing::write_file(path, "x"); }

  tavolen::testing::TempDir temp_;
  fs::path d_, v_, s_, o_;
};

// Either the resolved path or why it was refused.
using Outcome = std::variant<fs::path, ResolveRefusal>;

// Folds both results into one comparable value, so a table can list accepted paths and refusals in
// the same column.
Outcome outcome_of(const std::expected<fs::path, ResolveError>& result) {
  if (result) return *result;
  return result.error().refusal;
}

TEST(ResolveError, ShowsEachRefusalByItsTextAsADeniedError) {
  const struct {
    ResolveRefusal refusal;
    const char* text;
  } cases[] = {
      {ResolveRefusal::kEmptyPath, "empty path"},
      {ResolveRefusal::kEscapesWorkspace, "path escapes the workspace"},
      {ResolveRefusal::kSymlinkCycle, "path escapes the workspace (symlink cycle)"},
      {ResolveRefusal::kEscapesThroughSymlink, "path escapes the workspace (symlink)"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(ResolveError{c.refusal}.to_string(), c.text);
    // Initialised from the refusal without naming to_error, so the implicit conversion is checked
    // as well.
    const base::Error error = ResolveError{c.refusal};
    EXPECT_EQ(error.kind(), base::Error::Kind::Denied);
    EXPECT_EQ(error.to_string(), c.text);
  }
}

TEST_F(WorkspaceGuardTest, ResolveKeepsPathsInsideTheReach) {
  // The origin is the space and the reach is the vault with the space: relative requests start at
  // D/vault/spaces/home, and the vault's own files are within reach.
  const WorkspaceState state = WorkspaceState::space_guarded(v_, s_, "home");
  const ResolveRefusal escapes = ResolveRefusal::kEscapesWorkspace;
  const ResolveRefusal through_link = ResolveRefusal::kEscapesThroughSymlink;
  const ResolveRefusal cycle = ResolveRefusal::kSymlinkCycle;
  // Three ".." from the origin pass spaces and vault and arrive at D, so
  // "../../../outside/secret.txt" is O/secret.txt and fails the lexical check.
  // "out_link/secret.txt" passes that check and fails only once its link is followed. The chain
  // cases mark the limit on links: 15 are followed, while 16 are refused in the same way as a real
  // cycle.
  const struct {
    const char* name;
    // A string rather than a C string, because the NUL cases hold a zero byte in the text; their
    // lengths, 11 and 5, are given so the text is not cut there.
    std::string requested;
    // An accepted path is expected in its lexical form, so "in_link/a.md" keeps the link's name
    // instead of turning into "notes/a.md".
    Outcome expected;
  } cases[] = {
      {"inside", "notes/a.md", s_ / "notes" / "a.md"},
      {"dot_dot_inside", "notes/../x.md", s_ / "x.md"},
      {"dot_dot_out", "../../../outside/secret.txt", escapes},
      {"absolute_inside", (v_ / ".tavolen" / "x.md").string(), v_ / ".tavolen" / "x.md"},
      {"absolute_outside", "/etc/passwd", escapes},
      {"absolute_with_dot_dot_out", (s_ / ".." / ".." / ".." / "outside").string(), escapes},
      {"link_out_existing", "out_link/secret.txt", through_link},
      {"link_out_not_yet_existing", "out_link/new/file.md", through_link},
      {"dangling_link_out", "dangling_out", through_link},
      {"link_in", "in_link/a.md", s_ / "in_link" / "a.md"},
      {"outside_link_pointing_in", (o_ / "to_vault" / "a.md").string(), escapes},
      {"not_yet_existing", "new/dir/file.md", s_ / "new" / "dir" / "file.md"},
      {"link_cycle", "cycle_a/x.md", cycle},
      {"fifteen_link_hops", "chain1/a.md", s_ / "chain1" / "a.md"},
      {"sixteen_link_hops", "chain0/a.md", cycle},
      {"dot_dot_after_a_link_target", "hop", through_link},
      {"dot_dot_cancels_link_lexically", "out_link/../notes/a.md", s_ / "notes" / "a.md"},
      {"empty", "", ResolveRefusal::kEmptyPath},
      {"blanks", " \t\u3000", ResolveRefusal::kEmptyPath},
      {"leading_blank_kept", " a.md", s_ / " a.md"},
      {"nul_byte", std::string("nulpath\0.md", 11), ResolveRefusal::kNulByte},
      {"nul_byte_first", std::string("\0a.md", 5), ResolveRefusal::kNulByte},
  };
  for (const auto& c : cases)
    EXPECT_EQ(outcome_of(state.resolve(c.requested)), c.expected) << c.name;
}

TEST_F(WorkspaceGuardTest, DotDotAfterALinkTargetReallyLeavesTheVault) {
  // What the kernel does with "hop": the write would land outside.
  touch(o_ / "deep" / "x.md");
  // canonical fails on a missing target, which is why the file is created first. This confirms
  // that refusing "hop" matches where the system really goes.
  EXPECT_EQ(fs::canonical(s_ / "hop"), o_ / "deep" / "x.md");
}

TEST_F(WorkspaceGuardTest, CaseAndUnicodeVariantsAreOtherFolders) {
  // Folder names are bytes: a sibling that differs only in case or in Unicode
  // normal form is a different folder and stays outside a space's reach.
  const fs::path composed = v_ / "spaces" / "caf\u00e9";
  // The first name holds the accented letter as one code point, this one as a plain "e" followed
  // by a combining accent: they look alike but differ in bytes.
  const fs::path decomposed = v_ / "spaces" / "cafe\u0301";
  const fs::path upper = v_ / "spaces" / "CAF\u00c9";
  for (const fs::path& dir : {composed, decomposed, upper}) fs::create_directories(dir);
  // Only the composed folder is in reach, without the vault above it, so its siblings count as
  // outside.
  const WorkspaceState state = WorkspaceState::with_roots(composed, {composed});

  EXPECT_EQ(outcome_of(state.resolve((composed / "a.md").string())), Outcome(composed / "a.md"));
  for (const fs::path& variant : {decomposed, upper}) {
    EXPECT_EQ(outcome_of(state.resolve((variant / "a.md").string())),
              Outcome(ResolveRefusal::kEscapesWorkspace))
        << variant;
  }
  // The link's own name lies inside the reach and passes the lexical check; the refusal comes from
  // where it leads.
  fs::create_directory_symlink(decomposed, composed / "alias");
  EXPECT_EQ(outcome_of(state.resolve("alias/a.md")),
            Outcome(ResolveRefusal::kEscapesThroughSymlink));
}

TEST_F(WorkspaceGuardTest, LinkCreatedAfterTheStateIsStillCaught) {
  const WorkspaceState state = WorkspaceState::global(v_);
  // The folder does not exist yet and the path is accepted. Without this, the refusal below would
  // not show that the new link caused it.
  ASSERT_TRUE(state.resolve((v_ / "later" / "f.md").string()).has_value());
  fs::create_directory_symlink(o_, v_ / "later");
  // Same state and same text as before: only the file system changed, so the answer cannot come
  // from anything remembered.
  EXPECT_EQ(outcome_of(state.resolve((v_ / "later" / "f.md").string())),
            Outcome(ResolveRefusal::kEscapesThroughSymlink));
}

TEST_F(WorkspaceGuardTest, FreeWritesInAGuardedSpace) {
  touch(s_ / "projects" / "p" / "hard.md");
  // The file inside the zone now shares its content with a name outside the vault, so writing to
  // it would change that one too.
  fs::create_hard_link(s_ / "projects" / "p" / "hard.md", o_ / "hard-twin.md");
  fs::create_directory_symlink(o_, s_ / "projects" / "p" / "out");
  const WorkspaceState state = WorkspaceState::space_guarded(v_, s_, "home");
  // "S/notes.md" and "V/other/x.md" lie within reach but outside the three free folders, so they
  // need approval rather than being refused. The path through "out" starts in a free folder and
  // leaves it by a link, and "cycle_a" leads nowhere; neither is free.
  const struct {
    fs::path path;
    bool free;
  } cases[] = {
      {s_ / ".tavolen" / "tasks" / "a.md", true},
      {s_ / "projects" / "p" / "x.md", true},
      {v_ / ".tavolen" / "memory.md", true},
      {s_ / "notes.md", false},
      {v_ / "other" / "x.md", false},
      {s_ / "projects" / "p" / "hard.md", false},
      {s_ / "projects" / "p" / "out" / "x.md", false},
      {s_ / "cycle_a", false},
  };
  for (const auto& c : cases) EXPECT_EQ(state.write_is_free(c.path), c.free) << c.path;
}

TEST_F(WorkspaceGuardTest, FreeWritesInTheGlobalState) {
  touch(v_ / "linked.md");
  // Both names lie inside the vault, and the file is still not free: the check sees only the link
  // count, not where the other names are.
  fs::create_hard_link(v_ / "linked.md", v_ / "linked-twin.md");
  fs::create_directories(s_ / "repo" / ".git" / "hooks");
  // The relative target starts from the link's folder, so repo/hooks leads to repo/.git/hooks
  // although its own path never mentions ".git".
  fs::create_directory_symlink(".git/hooks", s_ / "repo" / "hooks");
  const WorkspaceState state = WorkspaceState::global(v_);
  // The global zone is the whole vault, so each refusal inside it comes from one of the exceptions
  // or from a link that leads out. ".gitignore" and "git" stay free, because only a component
  // named exactly ".git" counts.
  const struct {
    fs::path path;
    bool free;
  } cases[] = {
      {v_ / "x.md", true},
      {s_ / "notes" / "a.md", true},
      {s_ / "in_link" / "a.md", true},
      {v_ / "linked.md", false},
      {s_ / "out_link" / "new.md", false},
      {s_ / "dangling_out", false},
      {o_ / "secret.txt", false},
      // A repository's own folder: its hooks run at the user's next commit.
      {s_ / "repo" / ".git" / "hooks" / "pre-commit", false},
      {v_ / ".git" / "config", false},
      {s_ / "repo" / "hooks" / "pre-commit", false},
      {s_ / "repo" / ".gitignore", true},
      {s_ / "repo" / "git" / "x.md", true},
  };
  for (const auto& c : cases) EXPECT_EQ(state.write_is_free(c.path), c.free) << c.path;
}

TEST(WorkspaceStateTest, ConstructorsFillTheFields) {
  const WorkspaceState guarded = WorkspaceState::nested_guarded("/v", "/v/s", "/v/s/p", "s");
  EXPECT_EQ(guarded.origin, fs::path("/v/s/p"));
  EXPECT_EQ(guarded.roots, (std::vector<fs::path>{"/v", "/v/s", "/v/s/p"}));
  // The zone comes from the vault and the space; the project folder /v/s/p is not part of it, as
  // it does not lie under /v/s/projects.
  EXPECT_EQ(guarded.free_write_roots,
            (std::vector<fs::path>{"/v/.tavolen", "/v/s/.tavolen", "/v/s/projects"}));
  EXPECT_EQ(guarded.display_root, fs::path("/v"));
  EXPECT_EQ(guarded.space_guard, (SpaceGuard{"s", "/v/s"}));

  const WorkspaceState project = WorkspaceState::project("/v", "/v/s");
  EXPECT_EQ(project.free_write_roots, (std::vector<fs::path>{"/v", "/v/s"}));
  EXPECT_EQ(project.space_guard, std::nullopt);

  // With no roots the origin is shown as the display root; otherwise it is the first root,
  // whatever the origin.
  EXPECT_EQ(WorkspaceState::with_roots("/o", {}).display_root, fs::path("/o"));
  EXPECT_EQ(WorkspaceState::with_roots("/o", {"/a", "/b"}).display_root, fs::path("/a"));
}

TEST(WorkspaceStateTest, DisplayPathStripsTheDisplayRoot) {
  const WorkspaceState state = WorkspaceState::global("/v");
  EXPECT_EQ(state.display_path("/v"), "");
  EXPECT_EQ(state.display_path("/v/a/b.md"), "a/b.md");
  // "/vx" begins with the same letters as "/v" but is another component, so nothing is stripped.
  EXPECT_EQ(state.display_path("/vx/a.md"), "/vx/a.md");
  EXPECT_EQ(state.display_path("/other/a.md"), "/other/a.md");
  // The byte FF never occurs in valid UTF-8; the three expected bytes are U+FFFD in UTF-8.
  EXPECT_EQ(state.display_path("/v/\xFF.md"), "\xEF\xBF\xBD.md");
}

TEST(WorkspaceStateTest, DrillingAddsTheFolderOnlyWhenOutsideTheReach) {
  const WorkspaceState state = WorkspaceState::global("/v");
  const WorkspaceState inside = state.drilled_into("/v/s/p");
  EXPECT_EQ(inside.origin, fs::path("/v/s/p"));
  EXPECT_EQ(inside.roots, (std::vector<fs::path>{"/v"}));
  const WorkspaceState outside = state.drilled_into("/elsewhere/p");
  EXPECT_EQ(outside.roots, (std::vector<fs::path>{"/v", "/elsewhere/p"}));
  // Drilling widens where the agent may go, not where it may write without approval.
  EXPECT_EQ(outside.free_write_roots, (std::vector<fs::path>{"/v"}));
}

TEST_F(WorkspaceGuardTest, NarrowingOnlyNarrows) {
  const fs::path p = s_ / "projects" / "p";
  const WorkspaceState global = WorkspaceState::global(v_);

  // The two requests are spellings of one folder and must yield a single root.
  const WorkspaceState to_project = global.narrow_to({p, p / "."});
  EXPECT_EQ(to_project.roots, (std::vector<fs::path>{p}));
  EXPECT_EQ(to_project.origin, p);
  EXPECT_EQ(to_project.free_write_roots, (std::vector<fs::path>{p}));
  EXPECT_EQ(to_project.display_root, v_);

  EXPECT_TRUE(to_project.confined);
  EXPECT_FALSE(global.confined);

  // No narrowing keeps the reach, but the agent that asked for it is still
  // confined to that reach.
  WorkspaceState kept = global;
  // The expected value differs from the global state in this flag alone, so the comparisons below
  // also show that no other field changed.
  kept.confined = true;
  // The outside folder and the vault do not contain each other, so the intersection is empty.
  EXPECT_EQ(global.narrow_to({o_}), kept);
  // A folder inside the vault that leads out through a link is no narrowing.
  EXPECT_EQ(global.narrow_to({s_ / "out_link"}), kept);

  const WorkspaceState nested = WorkspaceState::nested(v_, s_, p);
  const WorkspaceState to_space = nested.narrow_to({s_});
  // S matches the old roots V and S and so appears twice, while P lies under S and is kept itself.
  // Sorting and removing duplicates leaves S and P.
  EXPECT_EQ(to_space.roots, (std::vector<fs::path>{s_, p}));
  // The old origin still lies under the new root S, so it stays where it was.
  EXPECT_EQ(to_space.origin, p);
  EXPECT_EQ(to_space.free_write_roots, (std::vector<fs::path>{s_, p}));

  // The origin moves to the deepest new root when the old one is cut off.
  const WorkspaceState moved =
      WorkspaceState::project(v_, s_).narrow_to({v_ / "a", v_ / "b" / "c"});
  // The old origin S lies under neither folder, and b/c is one component deeper than a.
  EXPECT_EQ(moved.origin, v_ / "b" / "c");
}

TEST_F(WorkspaceGuardTest, ConfiningNeedsAFolderInsideTheReach) {
  const WorkspaceState global = WorkspaceState::global(v_);
  const auto confined = global.narrow_to_confined(s_);
  // A plain condition with FAIL ends the test here, so the value below is never read from an empty
  // optional.
  if (!confined) FAIL() << "a folder inside the reach confines";
  EXPECT_EQ(confined->roots, (std::vector<fs::path>{s_}));

  // Narrowing finds nothing in common and keeps the vault as root, which does not lie inside the
  // outside folder; that is how the failure is noticed.
  EXPECT_EQ(global.narrow_to_confined(o_), std::nullopt);
  // A folder that merely contains the reach does not confine.
  EXPECT_EQ(global.narrow_to_confined(d_), std::nullopt);
}

TEST_F(WorkspaceGuardTest, TaskGoalTargetMustBeAMarkdownTaskFile) {
  const fs::path tasks = v_ / ".tavolen" / "tasks";
  touch(tasks / "goal.md");
  // The link's own name has no ".md" and lies in no tasks folder, so it can be accepted only for
  // what it leads to.
  fs::create_symlink(tasks / "goal.md", s_ / "task_link");
  const WorkspaceState state = WorkspaceState::global(v_);
  const struct {
    fs::path requested;
    // The requested path itself when accepted, with a link left as written, or none. A task file
    // need not exist, as "new-goal.md" shows. ".md" has no name before the suffix, "sub/goal.md"
    // lies one folder too deep, and the file under O has the right shape but is out of reach.
    std::optional<fs::path> target;
  } cases[] = {
      {tasks / "goal.md", tasks / "goal.md"},
      {tasks / "new-goal.md", tasks / "new-goal.md"},
      {s_ / ".tavolen" / "tasks" / "g.md", s_ / ".tavolen" / "tasks" / "g.md"},
      {s_ / "task_link", s_ / "task_link"},
      {tasks / ".md", std::nullopt},
      {v_ / "tasks" / "goal.md", std::nullopt},
      {tasks / "goal.txt", std::nullopt},
      {tasks / "sub" / "goal.md", std::nullopt},
      {tasks / "\xFF.md", std::nullopt},
      {o_ / ".tavolen" / "tasks" / "goal.md", std::nullopt},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(state.resolve_task_goal_target(c.requested.string()), c.target) << c.requested;
  }
}

}  // namespace
}  // namespace tavolen::core::workspace
