#include "app/shell/import_commands.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <future>

#include "app/shell/command_table.h"
#include "app/shell/testing/page_only_desktop.h"
#include "core/link/start_core_link.h"
#include "core/testing/link_stop.h"
#include "runtime/runtime.h"
#include "testing/fake_provider_server.h"
#include "testing/fixed_env.h"
#include "testing/temp_dir.h"
#include "testing/whole_file.h"

namespace tavolen::app {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using nlohmann::json;
using testing::TempDir;

struct ImportAnswer {
  bool ok = false;
  json value;
};

// A desktop that records the page's events and answers the picker with a
// prepared choice.
class ImportDesktop : public tavolen::testing::PageOnlyDesktop {
 public:
  void emit(std::string event, json payload) override {
    std::lock_guard lock(mutex);
    events.emplace_back(std::move(event), std::move(payload));
  }
  void pick_items(std::function<void(std::optional<std::vector<std::string>>)> done) override {
    ++picks;
    done(next_items);
  }

  // The paths of the "fs/changed" announcements, in order.
  std::vector<std::string> changed_paths() {
    std::lock_guard lock(mutex);
    std::vector<std::string> paths;
    for (const auto& [event, payload] : events) {
      EXPECT_EQ(event, "tavolen://notification");
      EXPECT_EQ(payload["method"], "fs/changed");
      paths.push_back(payload["params"]["path"].get<std::string>());
    }
    return paths;
  }

  std::mutex mutex;
  std::vector<std::pair<std::string, json>> events;
  std::optional<std::vector<std::string>> next_items;
  int picks = 0;
};

void make_file(const fs::path& path, std::string_view text, mode_t mode = 0644) {
  fs::create_directories(path.parent_path());
  testing::write_file(path, text);
  ::chmod(path.c_str(), mode);
}

class ImportCommandsTest : public ::testing::Test {
 protected:
  ImportCommandsTest()
      : runtime_(2),
        desktop_(std::make_shared<ImportDesktop>()),
        state_(
            runtime_.executor(), desktop_,
            VaultSettings(testing::fixed_env({{"HOME", home_.path().native()},
                                              {"TAVOLEN_VAULT", data_.path().native()},
                                              {"TAVOLEN_NOTION_API_URL", notion_.base_url()}}))) {}

  fs::path vault() const { return data_.path() / "vault"; }
  fs::path src() const { return sources_.path(); }

  ImportAnswer invoke(std::string_view name, json args) {
    auto promise = std::make_shared<std::promise<ImportAnswer>>();
    auto answer = promise->get_future();
    EXPECT_TRUE(dispatch_command(state_, name, args, Resolver([promise](bool ok, json v) {
                                   promise->set_value({ok, std::move(v)});
                                 })));
    if (answer.wait_for(20s) != std::future_status::ready) return {false, "(no answer)"};
    return answer.get();
  }

  json imported(std::string_view name, json args) {
    auto answer = invoke(name, std::move(args));
    EXPECT_TRUE(answer.ok) << answer.value.dump();
    return answer.value;
  }

  std::string rejection(std::string_view name, json args) {
    auto answer = invoke(name, std::move(args));
    EXPECT_FALSE(answer.ok) << answer.value.dump();
    return answer.value.is_string() ? answer.value.get<std::string>() : answer.value.dump();
  }

  json import_to_vault(std::vector<std::string> paths) {
    return imported("onboarding_import_paths", {{"paths", paths}});
  }

  json import_to(std::vector<std::string> paths, const fs::path& destination,
                 std::string layout = "selectedItems") {
    return imported("onboarding_import_paths_to",
                    {{"paths", paths}, {"destination", destination.native()}, {"layout", layout}});
  }

  void link_core() {
    core::service::BootSettings settings;
    settings.data_dir = data_.path();
    settings.agent_mailbox_root = settings.data_dir / "acp";
    auto linked = runtime_.block_on(start_link(runtime_.executor(), std::move(settings),
                                               link_stop_.pump(runtime_.executor()),
                                               link_stop_.around_serve()));
    ASSERT_TRUE(linked.has_value());
    ASSERT_TRUE(linked->has_value()) << (*linked).error().to_string();
    state_.register_core_client(std::move(**linked));
  }

  static runtime::Awaitable<std::optional<std::expected<client::CoreClient, core::Error>>>
  start_link(runtime::Executor executor, core::service::BootSettings settings,
             core::link::NotificationPump pump, core::link::ServeWrapper around_serve) {
    auto starting = core::link::start_core_link(executor, nullptr, std::move(settings),
                                                std::move(pump), std::move(around_serve));
    co_return co_await std::move(starting);
  }

  TempDir home_;
  TempDir data_;
  TempDir sources_;
  testing::FakeProviderServer notion_;
  runtime::Runtime runtime_;
  testing::LinkStop link_stop_;
  std::shared_ptr<ImportDesktop> desktop_;
  ShellState state_;
};

std::vector<std::string> texts_of(const json& array) {
  return array.get<std::vector<std::string>>();
}

TEST_F(ImportCommandsTest, TakenNamesGetTheNextNumberAndCopiesKeepContentAndMode) {
  make_file(src() / "report.pdf", "pdf", 0640);
  make_file(src() / "archive.tar.gz", "gz");
  make_file(src() / "data.", "dot", 0755);
  make_file(src() / ".profile-less" / "x", "");  // never imported: not given
  make_file(src() / "Notes" / "a.md", "# a");
  const std::vector<std::string> given{(src() / "report.pdf").native(),
                                       (src() / "archive.tar.gz").native(),
                                       (src() / "data.").native(), (src() / "Notes").native()};
  const json first = import_to_vault(given);
  const json second = import_to_vault(given);
  const json third = import_to_vault({(src() / "report.pdf").native()});

  const auto v = vault().native();
  EXPECT_EQ(texts_of(first["imported"]),
            (std::vector<std::string>{v + "/report.pdf", v + "/archive.tar.gz", v + "/data.",
                                      v + "/Notes/a.md"}));
  EXPECT_EQ(texts_of(second["imported"]),
            (std::vector<std::string>{v + "/report 2.pdf", v + "/archive.tar 2.gz", v + "/data 2.",
                                      v + "/Notes 2/a.md"}));
  EXPECT_EQ(texts_of(third["imported"]), (std::vector<std::string>{v + "/report 3.pdf"}));
  EXPECT_EQ(second["importedItems"][3],
            (json{{"path", v + "/Notes 2/a.md"}, {"sourcePath", (src() / "Notes/a.md").native()}}));
  EXPECT_EQ(second["skipped"], 0);

  EXPECT_EQ(testing::read_file(vault() / "report 2.pdf"), "pdf");
  struct stat info {};
  ASSERT_EQ(::stat((vault() / "report 2.pdf").c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 07777, 0640u);
  ASSERT_EQ(::stat((vault() / "data 2.").c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 07777, 0755u);
  // The sources stay where they were.
  EXPECT_TRUE(fs::exists(src() / "report.pdf"));
}

TEST_F(ImportCommandsTest, EverySkipReasonAtTheTopAndInsideFolders) {
  fs::create_directories(vault());
  make_file(vault() / "inside.md", "already here");
  make_file(src() / "target", "a file named target is copied");
  make_file(src() / ".env", "SECRET=1");
  fs::create_symlink(src() / "target", src() / ".hidden-link");
  fs::create_symlink(src() / "target", src() / "link");
  fs::create_directories(src() / "node_modules");
  fs::create_directories(src() / "target-dir" / "target");
  ASSERT_EQ(::mkfifo((src() / "pipe").c_str(), 0600), 0);
  const std::string bad_name = "bad\xff";
  fs::create_directories(src() / bad_name);
  make_file(src() / "files" / bad_name, "x");

  const fs::path folder = src() / "project";
  make_file(folder / "keep.md", "keep");
  make_file(folder / ".git" / "HEAD", "ref");
  make_file(folder / "node_modules" / "x.js", "x");
  make_file(folder / "target" / "out", "o");
  fs::create_symlink(folder / "keep.md", folder / ".dotlink");
  fs::create_symlink(folder / "keep.md", folder / "zlink");
  ASSERT_EQ(::mkfifo((folder / "fifo").c_str(), 0600), 0);

  const std::vector<std::string> given{
      (src() / "missing").native(),     (src() / ".hidden-link").native(),
      (src() / "link").native(),        (src() / ".env").native(),
      (src() / "pipe").native(),        (src() / "node_modules").native(),
      (src() / "target").native(),      (src() / bad_name).native(),
      (src() / "files").native(),       data_.path().native(),
      (vault() / "inside.md").native(), folder.native()};
  const json result = import_to_vault(given);

  const auto s = src().native();
  const auto f = folder.native();
  const json expected_skips = json::array({
      {{"path", s + "/missing"}, {"reason", "could not read"}},
      {{"path", s + "/.hidden-link"}, {"reason", "symlink"}},
      {{"path", s + "/link"}, {"reason", "symlink"}},
      {{"path", s + "/.env"}, {"reason", "hidden or Tavolen-managed"}},
      {{"path", s + "/pipe"}, {"reason", "not a regular file"}},
      {{"path", s + "/node_modules"}, {"reason", "generated dependency or build directory"}},
      {{"path", s + "/bad\xEF\xBF\xBD"}, {"reason", "unsupported folder name"}},
      {{"path", s + "/files/bad\xEF\xBF\xBD"}, {"reason", "unsupported file name"}},
      {{"path", data_.path().native()}, {"reason", "contains the Tavolen vault"}},
      {{"path", vault().native() + "/inside.md"}, {"reason", "already in vault"}},
      {{"path", f + "/.dotlink"}, {"reason", "hidden or Tavolen-managed"}},
      {{"path", f + "/.git"}, {"reason", "hidden or Tavolen-managed"}},
      {{"path", f + "/fifo"}, {"reason", "not a regular file"}},
      {{"path", f + "/node_modules"}, {"reason", "generated dependency or build directory"}},
      {{"path", f + "/target"}, {"reason", "generated dependency or build directory"}},
      {{"path", f + "/zlink"}, {"reason", "symlink"}},
  });
  EXPECT_EQ(result["skippedItems"], expected_skips);
  EXPECT_EQ(result["skipped"], expected_skips.size());
  const auto v = vault().native();
  EXPECT_EQ(texts_of(result["imported"]),
            (std::vector<std::string>{v + "/target", v + "/project/keep.md"}));
  EXPECT_TRUE(fs::is_directory(vault() / "files"));  // made, though nothing in it was copied
  EXPECT_EQ(testing::read_file(vault() / "inside.md"), "already here");
}

TEST_F(ImportCommandsTest, AnnouncementsFollowEachFileUpToTheVault) {
  make_file(src() / "notes" / "a.md", "a");
  make_file(src() / "notes" / "b.md", "b");
  import_to_vault({(src() / "notes").native()});
  const auto v = vault().native();
  EXPECT_EQ(desktop_->changed_paths(), (std::vector<std::string>{v, v + "/notes/a.md", v + "/notes",
                                                                 v + "/notes/b.md", v + "/notes"}));

  desktop_->events.clear();
  fs::create_directories(src() / "empty");
  const json result = import_to_vault({(src() / "empty").native()});
  EXPECT_EQ(result, (json{{"imported", json::array()},
                          {"importedItems", json::array()},
                          {"skipped", 0},
                          {"skippedItems", json::array()}}));
  EXPECT_TRUE(fs::is_directory(vault() / "empty"));
  EXPECT_EQ(desktop_->changed_paths(), (std::vector<std::string>{v}));
}

TEST(ImportChangePathsTest, APathOutsideTheVaultAnnouncesEveryAncestorUpToTheRoot) {
  EXPECT_EQ(import_change_paths("/d/vault/", {"/d/vault/a/b.md", "/x/y.md"}),
            (std::vector<std::string>{"/d/vault/", "/d/vault/a/b.md", "/d/vault/a", "/x/y.md", "/x",
                                      "/"}));
}

TEST_F(ImportCommandsTest, FolderContentsImportsTheEntriesOfTheFirstPath) {
  make_file(src() / "box" / "one.md", "1");
  make_file(src() / "box" / ".hidden", "h");
  make_file(src() / "other.md", "ignored");
  const fs::path library = vault() / "spaces" / "work" / "library";
  const json result = import_to({(src() / "box").native(), (src() / "other.md").native()}, library,
                                "folderContents");
  EXPECT_EQ(texts_of(result["imported"]), (std::vector<std::string>{library.native() + "/one.md"}));
  EXPECT_EQ(result["skippedItems"], json::array({{{"path", (src() / "box" / ".hidden").native()},
                                                  {"reason", "hidden or Tavolen-managed"}}}));

  EXPECT_EQ(
      rejection("onboarding_import_paths_to",
                {{"paths", json::array()}, {"destination", library}, {"layout", "folderContents"}}),
      "Choose a folder to import");
  EXPECT_EQ(rejection("onboarding_import_paths_to", {{"paths", {(src() / "other.md").native()}},
                                                     {"destination", library},
                                                     {"layout", "folderContents"}}),
            "Not a directory (os error 20)");
  EXPECT_EQ(rejection("onboarding_import_paths_to",
                      {{"paths", json::array()}, {"destination", library}, {"layout", "contents"}}),
            "invalid args `layout` for command `onboarding_import_paths_to`: unknown variant "
            "`contents`, expected `selectedItems` or `folderContents`");
}

TEST_F(ImportCommandsTest, TheDestinationMustStayInsideTheVault) {
  make_file(src() / "a.md", "a");
  TempDir outside;
  fs::create_directories(vault() / "spaces");
  fs::create_symlink(outside.path(), vault() / "spaces" / "away");
  struct Case {
    fs::path destination;
    const char* refusal;
  };
  const Case cases[] = {
      {outside.path() / "library", "Import destination is outside the vault: "},
      {vault() / "spaces" / "away" / "library", "Import destination is outside the vault: "},
      {vault() / "new" / ".." / ".." / "escape", "Import destination may not climb with \"..\": "},
      {data_.path() / "beside-the-vault", "Import destination is outside the vault: "},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.destination.native());
    EXPECT_EQ(rejection("onboarding_import_paths_to", {{"paths", {(src() / "a.md").native()}},
                                                       {"destination", c.destination},
                                                       {"layout", "selectedItems"}}),
              c.refusal + c.destination.native());
  }
  EXPECT_TRUE(fs::is_empty(outside.path()));
  EXPECT_FALSE(fs::exists(vault() / "new"));
  EXPECT_FALSE(fs::exists(data_.path() / "beside-the-vault"));
  EXPECT_TRUE(desktop_->events.empty());

  // A new space's library is made on the way.
  const fs::path library = vault() / "spaces" / "fresh" / "library";
  const json result = import_to({(src() / "a.md").native()}, library);
  EXPECT_EQ(texts_of(result["imported"]), (std::vector<std::string>{library.native() + "/a.md"}));
}

TEST_F(ImportCommandsTest, ASpaceFolderOutsideTheVaultIsAcceptedOnceTheCoreListsIt) {
  link_core();
  make_file(src() / "a.md", "a");
  TempDir outside;
  const fs::path library = outside.path() / "library";
  const auto refused =
      rejection("onboarding_import_paths_to", {{"paths", {(src() / "a.md").native()}},
                                               {"destination", library},
                                               {"layout", "selectedItems"}});
  EXPECT_EQ(refused, "Import destination is outside the vault: " + library.native());

  const auto created =
      invoke("client_send_request",
             {{"method", "spaces/create"},
              {"params", {{"name", "Outside"}, {"path", outside.path().native()}}}});
  ASSERT_TRUE(created.ok) << created.value.dump();
  const json result = import_to({(src() / "a.md").native()}, library);
  EXPECT_EQ(texts_of(result["imported"]), (std::vector<std::string>{library.native() + "/a.md"}));
}

TEST_F(ImportCommandsTest, ANewSpaceGetsThePickedFilesCopiedIntoItsLibrary) {
  // The page's sequence: create the space, find its folder in the list, and
  // copy the picked files into its "library" with the local import.
  link_core();
  make_file(src() / "Posts" / "first.md", "# first");
  make_file(src() / "plan.md", "plan");
  const auto request = [&](const std::string& method, json params) {
    const auto answer = invoke("client_send_request", {{"method", method}, {"params", params}});
    EXPECT_TRUE(answer.ok) << answer.value.dump();
    return answer.value;
  };
  const json created = request("spaces/create", {{"name", "Social"}});
  const std::string slug = created["slug"].get<std::string>();
  const json list = request("spaces/list", nullptr);
  std::string space_path;
  for (const auto& space : list["items"]) {
    if (space["slug"] == slug) space_path = space["path"].get<std::string>();
  }
  ASSERT_FALSE(space_path.empty()) << list.dump();
  const fs::path library = fs::path(space_path) / "library";
  const std::vector<std::string> picked{(src() / "Posts").native(), (src() / "plan.md").native()};
  const json first = import_to(picked, library);
  EXPECT_EQ(texts_of(first["imported"]),
            (std::vector<std::string>{library.native() + "/Posts/first.md",
                                      library.native() + "/plan.md"}));
  // Copied, never moved; a second copy of the same picks takes new names.
  EXPECT_EQ(testing::read_file(src() / "plan.md"), "plan");
  EXPECT_EQ(testing::read_file(src() / "Posts" / "first.md"), "# first");
  testing::write_file(library / "plan.md", "edited in the space");
  const json second = import_to(picked, library);
  EXPECT_EQ(texts_of(second["imported"]),
            (std::vector<std::string>{library.native() + "/Posts 2/first.md",
                                      library.native() + "/plan 2.md"}));
  EXPECT_EQ(testing::read_file(library / "plan.md"), "edited in the space");
  EXPECT_EQ(testing::read_file(library / "plan 2.md"), "plan");
}

TEST_F(ImportCommandsTest, ANameTakenBetweenChoiceAndCopyGivesWayToTheNext) {
  make_file(src() / "report.pdf", "new");
  TempDir elsewhere;
  fs::create_directories(vault());
  // A dangling link looks free to the choice, but the exclusive creation
  // finds the name taken, and the link is not followed.
  fs::create_symlink(elsewhere.path() / "planted.pdf", vault() / "report.pdf");
  const json result = import_to_vault({(src() / "report.pdf").native()});
  EXPECT_EQ(texts_of(result["imported"]),
            (std::vector<std::string>{vault().native() + "/report 2.pdf"}));
  EXPECT_FALSE(fs::exists(elsewhere.path() / "planted.pdf"));
}

// An import that fails part way names the entry it failed on and takes
// back what it had copied: a half-copied tree would otherwise stay behind.
TEST_F(ImportCommandsTest, AnIoErrorEndsTheImportNamingTheEntryAndRemovingWhatItCopied) {
  // A destination close to the system's path limit: the folder made for an
  // entry of the source goes past it, though the source's own paths do not.
  make_file(src() / "first.md", "1");
  const fs::path wide = src() / "deep" / std::string(250, 'n');
  fs::create_directories(wide);
  make_file(src() / "deep" / "a.md", "a");
  fs::path destination = vault();
  while (destination.native().size() < 3850) destination /= std::string(200, 'd');
  const json args = {{"paths", {(src() / "first.md").native(), (src() / "deep").native()}},
                     {"destination", destination},
                     {"layout", "selectedItems"}};
  EXPECT_EQ(rejection("onboarding_import_paths_to", args),
            "cannot import " + wide.native() + ": File name too long (os error 36)");
  EXPECT_TRUE(fs::is_empty(destination));
  EXPECT_TRUE(desktop_->events.empty());

  // A tree deeper than the destination can hold: nothing of it stays, and
  // the copy made before it goes too.
  fs::path level = src() / "tree";
  for (int i = 0; i < 60; ++i) {
    level /= std::string(30, 't');
    make_file(level / "note.md", "n");
  }
  fs::path shallow = vault() / "shallow";
  while (shallow.native().size() < 2500) shallow /= std::string(200, 's');
  fs::create_directories(shallow);
  const auto deep =
      rejection("onboarding_import_paths_to",
                {{"paths", {(src() / "first.md").native(), (src() / "tree").native()}},
                 {"destination", shallow},
                 {"layout", "selectedItems"}});
  EXPECT_TRUE(deep.starts_with("cannot import " + (src() / "tree").native() + "/")) << deep;
  EXPECT_TRUE(deep.ends_with(": File name too long (os error 36)")) << deep;
  EXPECT_TRUE(fs::is_empty(shallow));

  // A file whose reading fails leaves no partial copy behind.
  const std::string mem = "/proc/self/mem";
  EXPECT_EQ(rejection("onboarding_import_paths", {{"paths", {mem}}}),
            "cannot import /proc/self/mem: Input/output error (os error 5)");
  EXPECT_FALSE(fs::exists(vault() / "mem"));
}

TEST_F(ImportCommandsTest, RepositoryRootsAreTheGivenFoldersHoldingAGitFolderOrFile) {
  fs::create_directories(src() / "repo" / ".git");
  make_file(src() / "worktree" / ".git", "gitdir: ../repo/.git/worktrees/w");
  fs::create_directories(src() / "parent" / "child" / ".git");
  make_file(src() / "plain" / ".gitignore", "");
  fs::create_symlink(src() / "repo", src() / "repo-link");
  const auto p = [&](const char* name) { return (src() / name).native(); };
  const json answer = imported("onboarding_detect_git_repos",
                               {{"paths",
                                 {p("repo"), p("worktree"), p("parent"), p("plain"), p("repo/.git"),
                                  p("worktree/.git"), p("missing"), p("repo-link"), p("repo")}}});
  EXPECT_EQ(texts_of(answer),
            (std::vector<std::string>{p("repo"), p("worktree"), p("repo-link"), p("repo")}));
}

TEST_F(ImportCommandsTest, PreviewsReadTheBeginningAsText) {
  std::string csv(300000, 'a');
  csv.replace(255998, 3, "\xC3\xA9\xC3");  // é spans the limit at 255 999-256 000
  make_file(src() / "big.csv", csv);
  make_file(src() / ".env", "SECRET=1");
  fs::create_symlink(src() / "big.csv", src() / "link.csv");
  struct Case {
    std::string path;
    std::uint64_t max;
    bool ok;
    std::string answer;
  };
  const std::string expected_prefix = csv.substr(0, 255998) + "\xC3\xA9";
  const Case cases[] = {
      {(src() / "big.csv").native(), 0, true, ""},
      {(src() / "big.csv").native(), 256000, true, expected_prefix},
      {(src() / "big.csv").native(), 255999, true, csv.substr(0, 255998) + "\xEF\xBF\xBD"},
      {src().native(), 10, false, "not a regular file"},
      {(src() / "link.csv").native(), 10, false, "not a regular file"},
      {(src() / ".env").native(), 10, false, "hidden or Tavolen-managed file"},
      {(src() / "missing.csv").native(), 10, false, "No such file or directory (os error 2)"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.path + " " + std::to_string(c.max));
    const auto answer =
        invoke("onboarding_read_text_preview", {{"path", c.path}, {"maxBytes", c.max}});
    EXPECT_EQ(answer.ok, c.ok);
    EXPECT_EQ(answer.value, json(c.answer));
  }
}

TEST_F(ImportCommandsTest, PickingAnswersThePathsOrNull) {
  desktop_->next_items = std::vector<std::string>{"/a/one.pdf", "/a/two", "/b/three.md"};
  EXPECT_EQ(imported("onboarding_pick_items", json::object()),
            (json{"/a/one.pdf", "/a/two", "/b/three.md"}));
  for (const auto& none : {std::optional<std::vector<std::string>>(),
                           std::optional<std::vector<std::string>>(std::vector<std::string>{})}) {
    desktop_->next_items = none;
    EXPECT_TRUE(imported("onboarding_pick_items", json::object()).is_null());
  }
  EXPECT_EQ(desktop_->picks, 3);
}

using testing::ScriptedResponse;

json search_answer(std::vector<std::string> ids, bool has_more, json cursor) {
  json results = json::array();
  for (const auto& id : ids) {
    results.push_back(
        {{"object", "page"},
         {"id", id},
         {"properties",
          {{"title", {{"type", "title"}, {"title", {{{"plain_text", "Page " + id}}}}}}}}});
  }
  return {
      {"object", "list"}, {"results", results}, {"has_more", has_more}, {"next_cursor", cursor}};
}

TEST_F(ImportCommandsTest, NotionPagesAreCollectedAcrossTheSearchsCursors) {
  notion_.enqueue(ScriptedResponse::with_body(200, search_answer({"a", "b"}, true, "c1").dump()));
  notion_.enqueue(ScriptedResponse::with_body(200, search_answer({"c"}, true, "c2").dump()));
  notion_.enqueue(ScriptedResponse::with_body(200, search_answer({"d"}, false, nullptr).dump()));
  const json pages = imported("onboarding_notion_list_pages", {{"accessToken", " tok"}});
  ASSERT_EQ(pages.size(), 4u);
  EXPECT_EQ(pages[2], (json{{"id", "c"},
                            {"title", "Page c"},
                            {"icon", nullptr},
                            {"lastEditedTime", nullptr},
                            {"url", nullptr}}));
  const auto requests = notion_.requests();
  ASSERT_EQ(requests.size(), 3u);
  const json filter = {{"property", "object"}, {"value", "page"}};
  EXPECT_EQ(requests[0].json(), (json{{"filter", filter}, {"page_size", 100}}));
  EXPECT_EQ(requests[1].json()["start_cursor"], "c1");
  EXPECT_EQ(requests[2].json()["start_cursor"], "c2");
  for (const auto& request : requests) {
    EXPECT_EQ(request.method, "POST");
    EXPECT_EQ(request.target, "/v1/search");
    EXPECT_EQ(request.header("authorization"), "Bearer  tok");  // the token as received
    EXPECT_EQ(request.header("notion-version"), "2026-03-11");
    EXPECT_EQ(request.header("content-type"), "application/json");
  }
}

TEST_F(ImportCommandsTest, NotionSearchStopsAtARepeatingCursorAndFailsOnARefusal) {
  notion_.enqueue(ScriptedResponse::with_body(200, search_answer({"a"}, true, "same").dump()));
  notion_.enqueue(ScriptedResponse::with_body(200, search_answer({"b"}, true, "same").dump()));
  const json pages = imported("onboarding_notion_list_pages", {{"accessToken", "t"}});
  EXPECT_EQ(pages.size(), 2u);
  EXPECT_EQ(notion_.requests().size(), 2u);

  notion_.enqueue(ScriptedResponse::with_body(200, search_answer({"a"}, true, "next").dump()));
  notion_.enqueue(ScriptedResponse::with_body(429, R"({"code":"rate_limited"})"));
  EXPECT_EQ(rejection("onboarding_notion_list_pages", {{"accessToken", "t"}}),
            R"(Notion search failed (429 Too Many Requests): {"code":"rate_limited"})");
  notion_.enqueue(ScriptedResponse::with_body(200, "{not json"));
  EXPECT_NE(rejection("onboarding_notion_list_pages", {{"accessToken", "t"}}), "");
}

}  // namespace
}  // namespace tavolen::app
