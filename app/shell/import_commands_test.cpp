/*
 * Runs the import commands end to end through the shell's command table, on files in temporary
 * directories, with local fake servers in the place of Notion and Google and a desktop object that
 * plays the browser. A test prepares sources and queued server responses, calls a command by name,
 * and then compares the JSON answer, the files on disk, the requests the servers recorded and the
 * events the desktop recorded. Queued responses are used up in request order, so they must be
 * queued in the order the command asks. A sign-in crosses threads: the command waits on a loopback
 * port while a visitor thread of the desktop connects to it. Two tests call a command function
 * directly, because the table offers no way to shorten its waits.
 */
#include "app/shell/import_commands.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <fmt/format.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <future>
#include <thread>

#include "app/host/testing/page_only_desktop.h"
#include "app/import/oauth_loopback.h"
#include "app/shell/provider_import_commands.h"
#include "app/shell/shell_commands.h"
#include "core/link/start_core_link.h"
#include "core/testing/link_stop.h"
#include "runtime/runtime.h"
#include "testing/captured_log.h"
#include "testing/fake_provider_server.h"
#include "testing/fixed_env.h"
#include "testing/temp_dir.h"
#include "testing/whole_file.h"

namespace tavolen::app {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using nlohmann::json;
using testing::ScriptedResponse;

// What the fake browser does with a sign-in page.
enum class BrowserMove {
  Redirect,  // comes back to the loopback port with `query(state)`
  Stay,      // never comes back
  Fail,      // cannot be opened
};

// A desktop that records the page's events, answers the picker with a
// prepared choice, and whose browser follows a sign-in's redirect to the
// loopback port.
class SignInDesktop : public tavolen::testing::PageOnlyDesktop {
 public:
  // A std::thread that is destroyed while joinable ends the process, and a running visit still
  // writes to pages_ under mutex_. Joining here, before any member goes, prevents both, also in
  // tests that never call pages().
  ~SignInDesktop() override {
    for (auto& visit : visits_) visit.join();
  }

  // Events are appended in the order they arrive, and the tests rely on that order. The lock is
  // needed because commands run on the runtime while the test thread reads.
  void emit(std::string event, json payload) override {
    std::lock_guard lock(mutex_);
    events_.emplace_back(std::move(event), std::move(payload));
  }

  // Answers inside the call itself, so there is no dialog to wait for. next_items is read without
  // a lock, so a test sets it before it invokes the command and not while one is running.
  void pick_items(std::function<void(std::optional<std::vector<std::string>>)> done) override {
    ++picks;
    done(next_items);
  }

  // Records the attempt before looking at `move`, so opened() also counts a page that failed to
  // open or whose browser stayed away. With Redirect it reads the sign-in URL as a provider would,
  // takes the loopback port and the state from it, and leaves the visit to a thread of its own.
  std::expected<void, base::Error> open_sign_in_page(const std::string& url,
                                                     bool prefer_chrome) override {
    std::lock_guard lock(mutex_);
    opened_.push_back({url, prefer_chrome});
    if (move == BrowserMove::Fail) {
      return std::unexpected(
          base::Error::internal("failed to open sign-in in the system browser: none"));
    }
    // Success without a visit: the command believes the page is open and has to run into its own
    // timeout.
    if (move == BrowserMove::Stay) return {};
    // Takes what follows the first question mark. The parsed values are already percent-decoded,
    // which the fixed offset used for the port below depends on.
    const auto query = import::parse_query_pairs(url.substr(url.find('?') + 1));
    const std::string redirect_uri = query.at("redirect_uri");
    const auto port = static_cast<std::uint16_t>(std::stoi(redirect_uri.substr(17)));
    // The state is handed back as it was received unless a test's redirect_query changes it. The
    // blank line at the end closes the request head; there is no body.
    const std::string request =
        "GET /?" + redirect_query(query.at("state")) + " HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n";
    // The visit runs on a thread so that this call can return to the command at once instead of
    // holding it until a page has been served. Port and request are captured by value because the
    // locals are gone by the time the thread uses them.
    visits_.emplace_back([this, port, request] { visit(port, request); });
    return {};
  }

  struct Opened {
    std::string url;
    bool prefer_chrome;
  };
  // Returns a copy made under the lock, so the caller can index and iterate without holding it.
  std::vector<Opened> opened() {
    std::lock_guard lock(mutex_);
    return opened_;
  }
  // Waits for the visits to end and then returns what the browser was shown, one entry per visit.
  // Call it after the command has answered, when no further visit can be started.
  std::vector<std::string> pages() {
    // The join comes before the lock: visit() takes mutex_ to store its page, so joining while
    // holding it would deadlock.
    for (auto& visit : visits_) visit.join();
    // Joined threads must not be joined a second time, neither by a later call nor by the
    // destructor.
    visits_.clear();
    std::lock_guard lock(mutex_);
    return pages_;
  }
  std::vector<std::pair<std::string, json>> events() {
    std::lock_guard lock(mutex_);
    return events_;
  }
  // Filters a snapshot of the events, so what is emitted during the loop is not seen. The payloads
  // keep their order of arrival.
  std::vector<json> events_named(const std::string& name) {
    std::vector<json> payloads;
    for (auto& [event, payload] : events()) {
      if (event == name) payloads.push_back(payload);
    }
    return payloads;
  }
  // Passes over events with other names, such as import progress, but expects each notification to
  // be "fs/changed". Use only_changed_paths() where other events would be an error.
  std::vector<std::string> changed_paths() {
    std::vector<std::string> paths;
    for (const auto& payload : events_named("tavolen://notification")) {
      EXPECT_EQ(payload["method"], "fs/changed");
      paths.push_back(payload["params"]["path"].get<std::string>());
    }
    return paths;
  }
  // The paths of the "fs/changed" announcements, when they are all the
  // events there were.
  std::vector<std::string> only_changed_paths() {
    std::vector<std::string> paths;
    for (const auto& [event, payload] : events()) {
      EXPECT_EQ(event, "tavolen://notification");
      EXPECT_EQ(payload["method"], "fs/changed");
      paths.push_back(payload["params"]["path"].get<std::string>());
    }
    return paths;
  }
  // Forgets events only; opened pages, served pages and the picker count go on accumulating across
  // the cases of a test.
  void clear_events() {
    std::lock_guard lock(mutex_);
    events_.clear();
  }

  // The picker's next answer. It is not used up by a pick, so it holds until a test replaces it;
  // nullopt stands for a picker that returned no choice.
  std::optional<std::vector<std::string>> next_items;
  int picks = 0;
  // Read when a sign-in page is opened, so it has to be set before the command starts.
  BrowserMove move = BrowserMove::Redirect;
  // Builds the redirect's query, without the question mark, from the state found in the sign-in
  // URL. The default code is percent-encoded on purpose: "the%2Fcode" must reach the token request
  // as "the/code".
  std::function<std::string(const std::string& state)> redirect_query =
      [](const std::string& state) { return "state=" + state + "&code=the%2Fcode"; };

 private:
  // Plays the browser's one request to the loopback port and stores the whole raw response. If the
  // connection fails, an empty page is stored, so a comparison in the test fails instead of the
  // thread hanging.
  void visit(std::uint16_t port, const std::string& request) {
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = htons(port);
    std::string page;
    if (::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof(address)) == 0) {
      (void)::send(fd, request.data(), request.size(), MSG_NOSIGNAL);
      char buffer[1024];
      // Reads until recv returns 0, which means the server closed the connection, or a negative
      // value on error. The response length is not parsed, so this loop ends only when the other
      // side closes.
      for (ssize_t n; (n = ::recv(fd, buffer, sizeof(buffer), 0)) > 0;) {
        page.append(buffer, static_cast<std::size_t>(n));
      }
    }
    ::close(fd);
    // Locked after the network part, so events and opened pages can be recorded while a visit is
    // in progress.
    std::lock_guard lock(mutex_);
    pages_.push_back(std::move(page));
  }

  // Guards events_, opened_ and pages_. It must not be held while joining a visit, which takes it
  // as its last step.
  std::mutex mutex_;
  std::vector<std::pair<std::string, json>> events_;
  std::vector<Opened> opened_;
  std::vector<std::string> pages_;
  // Threads that are still to be joined, by pages() or by the destructor.
  std::vector<std::thread> visits_;
};

// One settled command: `value` is the result when `ok` is true and the rejection otherwise.
struct ImportAnswer {
  bool ok = false;
  json value;
};

// Gives each test its own home, data directory, source directory and provider servers, and a shell
// state with a command table built on them. No core is linked until a test calls link_core().
class ImportCommandsTest : public ::testing::Test {
 protected:
  ImportCommandsTest()
      : runtime_(2),
        desktop_(std::make_shared<SignInDesktop>()),
        env_(testing::fixed_env({{"HOME", home_.path().native()},
                                 {"TAVOLEN_VAULT", data_.path().native()},
                                 {"TAVOLEN_NOTION_API_URL", notion_.base_url()},
                                 {"TAVOLEN_GOOGLE_AUTH_URL", google_.base_url() + "/"},
                                 {"TAVOLEN_GOOGLE_TOKEN_URL", google_.base_url()},
                                 {"TAVOLEN_GOOGLE_DRIVE_URL", google_.base_url()}})),
        state_(runtime_.executor(), desktop_, VaultSettings(env_)) {}

  // The vault is the "vault" folder below the directory named in TAVOLEN_VAULT, not that directory
  // itself. The fixture does not create it, so tests can see whether an import does.
  fs::path vault() const { return data_.path() / "vault"; }
  fs::path src() const { return sources_.path(); }

  // Sends a command through the table and blocks the test thread until it is settled. The answer
  // arrives through a future because the command may finish on one of the runtime's threads.
  ImportAnswer invoke(std::string_view name, const json& args) {
    // Shared with the resolver, so the promise is still alive if an answer comes after this
    // function has given up waiting and returned.
    auto promise = std::make_shared<std::promise<ImportAnswer>>();
    auto answer = promise->get_future();
    EXPECT_TRUE(commands_.dispatch(name, args, Resolver([promise](bool ok, json v) {
                                     promise->set_value({ok, std::move(v)});
                                   })));
    // A command that does not settle within 20 seconds is turned into a rejection, which makes the
    // test fail with a readable value instead of blocking the run.
    if (answer.wait_for(20s) != std::future_status::ready) return {false, "(no answer)"};
    return answer.get();
  }
  // For commands that should succeed. A rejection marks the test as failed but does not stop it,
  // so the caller may go on with the error text in place of the result.
  json answered(std::string_view name, const json& args) {
    auto answer = invoke(name, args);
    EXPECT_TRUE(answer.ok) << answer.value.dump();
    return answer.value;
  }
  // For commands that should fail. Text comes back without JSON quotes, so tests can compare it
  // directly; any other value comes back as its JSON form.
  std::string rejection(std::string_view name, const json& args) {
    auto answer = invoke(name, args);
    EXPECT_FALSE(answer.ok) << answer.value.dump();
    return answer.value.is_string() ? answer.value.get<std::string>() : answer.value.dump();
  }

  // A context as the table makes it, for the waits the table does not set.
  ImportContext context() const { return ImportContext{vault(), desktop_, std::nullopt, env_}; }

  // Imports into the top level of the vault and expects success.
  json import_to_vault(std::vector<std::string> paths) {
    return answered("onboarding_import_paths", {{"paths", paths}});
  }

  json import_to(std::vector<std::string> paths, const fs::path& destination,
                 std::string layout = "selectedItems") {
    return answered("onboarding_import_paths_to",
                    {{"paths", paths}, {"destination", destination.native()}, {"layout", layout}});
  }

  // Starts a core on the test's data directory and registers its client, after which
  // "client_send_request" works and space folders can be looked up. It must run before the first
  // command that needs the core. The assertions inside leave this helper only, not the calling
  // test.
  void link_core() {
    core::service::BootSettings settings;
    settings.data_dir = data_.path();
    // Placed below the data directory so that the mailbox files disappear with the temporary
    // directory.
    settings.agent_mailbox_root = settings.data_dir / "acp";
    auto linked = runtime_.block_on(start_link(runtime_.executor(), std::move(settings),
                                               link_stop_.pump(runtime_.executor()),
                                               link_stop_.around_serve()));
    // There are two layers to check: an empty optional means the start gave no result at all,
    // while an expected without a value carries the error that stopped it.
    if (!linked) FAIL() << "the core link did not start";
    ASSERT_TRUE(linked->has_value()) << linked->error().to_string();
    state_.register_core_client(std::move(**linked));
  }

  // A static coroutine whose parameters are all taken by value: they are moved into the
  // coroutine's frame and stay valid across its suspension, whatever happens to the caller's
  // variables.
  static runtime::Awaitable<std::optional<std::expected<client::CoreClient, core::Error>>>
  start_link(runtime::Executor executor, core::service::BootSettings settings,
             core::link::NotificationPump pump, core::link::ServeWrapper around_serve) {
    auto starting = core::link::start_core_link(executor, nullptr, std::move(settings),
                                                std::move(pump), std::move(around_serve));
    co_return co_await std::move(starting);
  }

  // The order of these members matters. They are built from top to bottom, so the directories and
  // servers exist before env_ copies their paths and addresses, env_ before state_ reads it, and
  // state_ before commands_ is made from it. Destruction runs the other way, so commands and state
  // go before the link stop, the runtime and the directories.
  testing::TempDir home_;
  testing::TempDir data_;
  testing::TempDir sources_;
  testing::FakeProviderServer notion_;
  testing::FakeProviderServer google_;
  runtime::Runtime runtime_;
  testing::LinkStop link_stop_;  // destroyed after the state and its client
  std::shared_ptr<SignInDesktop> desktop_;
  base::EnvLookup env_;
  // Built from the runtime's executor, the desktop and env_, so it has to stay below all three.
  ShellState state_;
  CommandTable commands_ = shell_commands(state_);
};

// Creates missing parent folders first, so a test can name a deep path directly. An empty text is
// fine and gives an empty file.
void make_file(const fs::path& path, std::string_view text, mode_t mode = 0644) {
  fs::create_directories(path.parent_path());
  testing::write_file(path, text);
  ::chmod(path.c_str(), mode);
}

// Throws if an element is not a string, so a malformed answer ends the test with an exception
// instead of comparing as equal.
std::vector<std::string> texts_of(const json& array) {
  return array.get<std::vector<std::string>>();
}

// The number goes before the last dot only: "archive.tar.gz" becomes "archive.tar 2.gz" and
// "data." becomes "data 2.". For a folder the top folder takes the number, "Notes 2", and the
// files in it keep their names.
TEST_F(ImportCommandsTest, TakenNamesGetTheNextNumberAndCopiesKeepContentAndMode) {
  make_file(src() / "report.pdf", "pdf", 0640);
  make_file(src() / "archive.tar.gz", "gz");
  make_file(src() / "data.", "dot", 0755);
  make_file(src() / ".profile-less" / "x", "");  // never imported: not given
  make_file(src() / "Notes" / "a.md", "# a");
  const std::vector<std::string> given{(src() / "report.pdf").native(),
                                       (src() / "archive.tar.gz").native(),
                                       (src() / "data.").native(), (src() / "Notes").native()};
  // The three imports depend on their order. The first finds an empty vault and keeps the names,
  // the second finds them taken and uses 2, and the third finds both "report.pdf" and "report
  // 2.pdf" and uses 3.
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
  // Entry 3 is the file inside the folder. Its item pairs the renamed copy with the source it came
  // from, which is how a caller can match results to what it asked for.
  EXPECT_EQ(second["importedItems"][3],
            (json{{"path", v + "/Notes 2/a.md"}, {"sourcePath", (src() / "Notes/a.md").native()}}));
  EXPECT_EQ(second["skipped"], 0);

  EXPECT_EQ(testing::read_file(vault() / "report 2.pdf"), "pdf");
  struct stat info {};
  ASSERT_EQ(::stat((vault() / "report 2.pdf").c_str(), &info), 0);
  // The mask 07777 keeps the permission bits and drops the file type, which st_mode also holds.
  // 0640 and 0755 both differ from make_file's default of 0644, so a copy that ignored the
  // source's mode would show.
  EXPECT_EQ(info.st_mode & 07777, 0640u);
  ASSERT_EQ(::stat((vault() / "data 2.").c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 07777, 0755u);
  // The sources stay where they were.
  EXPECT_TRUE(fs::exists(src() / "report.pdf"));
}

// Collects the skip reasons in one import to fix their texts, their order and which check wins
// when an entry matches several. A skip does not end the import: the regular file "target" and
// "project/keep.md" are still copied among the refused entries.
TEST_F(ImportCommandsTest, EverySkipReasonAtTheTopAndInsideFolders) {
  fs::create_directories(vault());
  make_file(vault() / "inside.md", "already here");
  // The build-directory rule is about directories. A regular file called "target" is an ordinary
  // document and must be imported.
  make_file(src() / "target", "a file named target is copied");
  make_file(src() / ".env", "SECRET=1");
  // Both hidden and a link. Given at the top level it is reported as a symlink, while the similar
  // ".dotlink" inside the project folder is reported as hidden, so the two levels test in a
  // different order.
  fs::create_symlink(src() / "target", src() / ".hidden-link");
  fs::create_symlink(src() / "target", src() / "link");
  fs::create_directories(src() / "node_modules");
  fs::create_directories(src() / "target-dir" / "target");
  // Opening a pipe for reading blocks until something opens it for writing. The import therefore
  // has to look at the file type before it opens an entry, or this test would hang.
  ASSERT_EQ(::mkfifo((src() / "pipe").c_str(), 0600), 0);
  // The byte 0xFF cannot occur in UTF-8, so this name cannot be passed on as text. In the answer
  // it appears as the replacement character, the three bytes EF BF BD.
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

  // The data directory is among the given paths: it holds the vault, so copying it would mean
  // copying the vault into itself. A file that is already in the vault is refused as well.
  const std::vector<std::string> given{
      (src() / "missing").native(),     (src() / ".hidden-link").native(),
      (src() / "link").native(),        (src() / ".env").native(),
      (src() / "pipe").native(),        (src() / "node_modules").native(),
      (src() / "target").native(),      (src() / bad_name).native(),
      (src() / "files").native(),       data_.path().native(),
      (vault() / "inside.md").native(), folder.native()};
  const json result = import_to_vault(given);

  const auto s = src().native();
  const auto& f = folder.native();
  // Given paths are reported in the order given, and what a folder holds appears at that folder's
  // place, sorted by name: .dotlink, .git, fifo, node_modules, target, zlink. "keep.md" falls
  // between fifo and node_modules but is copied, so it is absent here.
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
  // The count is that of the listed items, including the six from inside the project folder.
  EXPECT_EQ(result["skipped"], expected_skips.size());
  const auto v = vault().native();
  EXPECT_EQ(texts_of(result["imported"]),
            (std::vector<std::string>{v + "/target", v + "/project/keep.md"}));
  EXPECT_TRUE(fs::is_directory(vault() / "files"));  // made, though nothing in it was copied
  EXPECT_EQ(testing::read_file(vault() / "inside.md"), "already here");
}

// The vault comes first and once. Then each file is followed by its folder, so "notes" is
// announced twice, once after a.md and once after b.md.
TEST_F(ImportCommandsTest, AnnouncementsFollowEachFileUpToTheVault) {
  make_file(src() / "notes" / "a.md", "a");
  make_file(src() / "notes" / "b.md", "b");
  import_to_vault({(src() / "notes").native()});
  const auto v = vault().native();
  EXPECT_EQ(desktop_->only_changed_paths(),
            (std::vector<std::string>{v, v + "/notes/a.md", v + "/notes", v + "/notes/b.md",
                                      v + "/notes"}));
}

// Each import answers an empty summary for nothing imported, makes the
// folder it imports into, and announces the vault alone (no progress).
TEST_F(ImportCommandsTest, AnEmptyImportMakesItsFolderAndAnnouncesOnlyTheVault) {
  // Exists but holds nothing, so the local import has a folder to recreate and no file to report.
  fs::create_directories(src() / "empty");
  struct Case {
    const char* command;
    json args;
    fs::path folder;
  };
  // The folder differs by command: the local import recreates the picked folder, Notion pages go
  // into "notion" below the vault, and Google files go directly into the vault.
  const Case cases[] = {
      {"onboarding_import_paths", {{"paths", {(src() / "empty").native()}}}, vault() / "empty"},
      {"onboarding_import_notion_pages",
       {{"accessToken", "t"}, {"pages", json::array()}},
       vault() / "notion"},
      {"onboarding_import_google_files", {{"accessToken", "t"}, {"files", json::array()}}, vault()},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.command);
    // All cases share one desktop, so without this the second case would also see the first one's
    // announcement.
    desktop_->clear_events();
    EXPECT_EQ(answered(c.command, c.args), (json{{"imported", json::array()},
                                                 {"importedItems", json::array()},
                                                 {"skipped", 0},
                                                 {"skippedItems", json::array()}}));
    EXPECT_TRUE(fs::is_directory(c.folder));
    EXPECT_EQ(desktop_->only_changed_paths(), (std::vector<std::string>{vault().native()}));
  }
}

// The vault is announced exactly as it was given, with its trailing slash, yet the walk up from
// "/d/vault/a/b.md" still recognises it and stops after "/d/vault/a". "/x/y.md" never meets the
// vault, so its walk goes on through "/x" to "/".
TEST(ImportChangePathsTest, APathOutsideTheVaultAnnouncesEveryAncestorUpToTheRoot) {
  EXPECT_EQ(import_change_paths("/d/vault/", {"/d/vault/a/b.md", "/x/y.md"}),
            (std::vector<std::string>{"/d/vault/", "/d/vault/a/b.md", "/d/vault/a", "/x/y.md", "/x",
                                      "/"}));
}

// With "folderContents" the entries of the folder land directly in the destination, so the result
// is "library/one.md" and not "library/box/one.md". The second path is ignored, and the skip rules
// still hold for the entries.
TEST_F(ImportCommandsTest, FolderContentsImportsTheEntriesOfTheFirstPath) {
  make_file(src() / "box" / "one.md", "1");
  make_file(src() / "box" / ".hidden", "h");
  make_file(src() / "other.md", "ignored");
  // None of these folders exists yet; the import makes them on its way.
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
  // A regular file as the first path is refused with the system's own text for reading a file as a
  // directory, error 20.
  EXPECT_EQ(rejection("onboarding_import_paths_to", {{"paths", {(src() / "other.md").native()}},
                                                     {"destination", library},
                                                     {"layout", "folderContents"}}),
            "Not a directory (os error 20)");
  // The path list is empty here too, but the complaint is about the layout: an unknown layout is
  // refused before the paths are looked at.
  EXPECT_EQ(rejection("onboarding_import_paths_to",
                      {{"paths", json::array()}, {"destination", library}, {"layout", "contents"}}),
            "invalid args `layout` for command `onboarding_import_paths_to`: unknown variant "
            "`contents`, expected `selectedItems` or `folderContents`");
}

// Four ways to leave the vault: a path elsewhere, a link inside the vault that points elsewhere, a
// path with "..", and a sibling of the vault in the same data directory. Each must be refused with
// the destination as it was given, before anything is written.
TEST_F(ImportCommandsTest, TheDestinationMustStayInsideTheVault) {
  make_file(src() / "a.md", "a");
  testing::TempDir outside;
  fs::create_directories(vault() / "spaces");
  // By its spelling this path is inside the vault; its target is not. The expected refusal shows
  // that links are resolved before the comparison.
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
  // A refusal must come before any folder is created: nothing may appear behind the link, at the
  // start of the ".." path or beside the vault, and nothing is announced.
  EXPECT_TRUE(fs::is_empty(outside.path()));
  EXPECT_FALSE(fs::exists(vault() / "new"));
  EXPECT_FALSE(fs::exists(data_.path() / "beside-the-vault"));
  EXPECT_TRUE(desktop_->events().empty());

  // A new space's library is made on the way.
  const fs::path library = vault() / "spaces" / "fresh" / "library";
  // Neither "fresh" nor its "library" exists, so the check has to accept a destination inside the
  // vault that is still to be created.
  const json result = import_to({(src() / "a.md").native()}, library);
  EXPECT_EQ(texts_of(result["imported"]), (std::vector<std::string>{library.native() + "/a.md"}));
}

// Uses the same destination twice. With the core linked but the space unknown it is refused; after
// "spaces/create" has registered the folder around it, the same call succeeds. The list of spaces
// therefore has to be asked for at each import and not remembered.
TEST_F(ImportCommandsTest, ASpaceFolderOutsideTheVaultIsAcceptedOnceTheCoreListsIt) {
  link_core();
  make_file(src() / "a.md", "a");
  testing::TempDir outside;
  // Lies below the space's folder and does not exist yet. Being inside a listed space is enough.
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
  // An assertion that stops the test, because without the space the import below would fail for a
  // reason of its own.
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
  // Expects success but does not end the test on failure: an ASSERT macro returns nothing and so
  // cannot be used in a lambda that returns a value.
  const auto request = [&](const std::string& method, json params) {
    const auto answer = invoke("client_send_request", {{"method", method}, {"params", params}});
    EXPECT_TRUE(answer.ok) << answer.value.dump();
    return answer.value;
  };
  const json created = request("spaces/create", {{"name", "Social"}});
  const std::string slug = created["slug"].get<std::string>();
  const json list = request("spaces/list", nullptr);
  // Stays empty when no listed space has the new slug. The assertion after the loop then stops the
  // test before an empty path is turned into a library folder.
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
  // Changes the first copy in the space, so that a second import which overwrote it instead of
  // choosing "plan 2.md" would show in the text.
  testing::write_file(library / "plan.md", "edited in the space");
  const json second = import_to(picked, library);
  EXPECT_EQ(texts_of(second["imported"]),
            (std::vector<std::string>{library.native() + "/Posts 2/first.md",
                                      library.native() + "/plan 2.md"}));
  EXPECT_EQ(testing::read_file(library / "plan.md"), "edited in the space");
  EXPECT_EQ(testing::read_file(library / "plan 2.md"), "plan");
}

// The dangling link imitates a file that appears just after a name was chosen, which makes the
// race repeatable without a second thread. "report.pdf" fails at creation and the import has to go
// on to "report 2.pdf".
TEST_F(ImportCommandsTest, ANameTakenBetweenChoiceAndCopyGivesWayToTheNext) {
  make_file(src() / "report.pdf", "new");
  testing::TempDir elsewhere;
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
  // Linux limits a path to 4096 bytes with its end mark. The destination below ends up 3850 to
  // 4050 bytes long; "/deep" adds 5 and this name with its slash 251, so the folder needs at least
  // 4106. "deep/a.md" needs at most 4060 and still fits.
  const fs::path wide = src() / "deep" / std::string(250, 'n');
  fs::create_directories(wide);
  // Sorted before the long name, so it is already copied when the failure comes and there is
  // something to take back inside the folder, besides "first.md" before it.
  make_file(src() / "deep" / "a.md", "a");
  fs::path destination = vault();
  while (destination.native().size() < 3850) destination /= std::string(200, 'd');
  const json args = {{"paths", {(src() / "first.md").native(), (src() / "deep").native()}},
                     {"destination", destination},
                     {"layout", "selectedItems"}};
  // The message names the source entry that could not be imported, not the destination path that
  // was too long.
  EXPECT_EQ(rejection("onboarding_import_paths_to", args),
            "cannot import " + wide.native() + ": File name too long (os error 36)");
  // The destination folder itself remains, but nothing in it: "first.md", "deep" and "deep/a.md"
  // have all been removed again.
  EXPECT_TRUE(fs::is_empty(destination));
  // A failed import announces nothing, not even the vault.
  EXPECT_TRUE(desktop_->events().empty());

  // A tree deeper than the destination can hold: nothing of it stays, and
  // the copy made before it goes too.
  fs::path level = src() / "tree";
  // Sixty levels of 31 bytes each, slash included, make 1860 bytes. That fits below the source
  // directory, but added to a destination of at least 2500 bytes and "/tree" it comes to 4365 and
  // passes the limit part way down.
  for (int i = 0; i < 60; ++i) {
    level /= std::string(30, 't');
    make_file(level / "note.md", "n");
  }
  fs::path shallow = vault() / "shallow";
  while (shallow.native().size() < 2500) shallow /= std::string(200, 's');
  // Made in advance, so that being empty afterwards says something about the clean-up and not
  // about a folder that was never created.
  fs::create_directories(shallow);
  const auto deep =
      rejection("onboarding_import_paths_to",
                {{"paths", {(src() / "first.md").native(), (src() / "tree").native()}},
                 {"destination", shallow},
                 {"layout", "selectedItems"}});
  // Only the beginning and the end are compared. The level at which the limit is reached depends
  // on the length of the temporary directory's path.
  EXPECT_TRUE(deep.starts_with("cannot import " + (src() / "tree").native() + "/")) << deep;
  EXPECT_TRUE(deep.ends_with(": File name too long (os error 36)")) << deep;
  EXPECT_TRUE(fs::is_empty(shallow));

  // A file whose reading fails leaves no partial copy behind.
  const std::string mem = "/proc/self/mem";
  EXPECT_EQ(rejection("onboarding_import_paths", {{"paths", {mem}}}),
            "cannot import /proc/self/mem: Input/output error (os error 5)");
  EXPECT_FALSE(fs::exists(vault() / "mem"));
}

// A folder counts when it directly holds an entry named ".git", be it a folder as in "repo" or a
// file as in a worktree. "parent" is left out because only its child has one, and ".git" itself is
// not a root. A link to a repository is accepted and answered under the link's own path.
TEST_F(ImportCommandsTest, RepositoryRootsAreTheGivenFoldersHoldingAGitFolderOrFile) {
  fs::create_directories(src() / "repo" / ".git");
  make_file(src() / "worktree" / ".git", "gitdir: ../repo/.git/worktrees/w");
  fs::create_directories(src() / "parent" / "child" / ".git");
  // A name that merely begins with ".git" must not be taken for the entry.
  make_file(src() / "plain" / ".gitignore", "");
  fs::create_symlink(src() / "repo", src() / "repo-link");
  const auto p = [&](const char* name) { return (src() / name).native(); };
  // "repo" is given first and last, and the answer holds it twice, in the order of the request.
  const json answer = answered("onboarding_detect_git_repos",
                               {{"paths",
                                 {p("repo"), p("worktree"), p("parent"), p("plain"), p("repo/.git"),
                                  p("worktree/.git"), p("missing"), p("repo-link"), p("repo")}}});
  EXPECT_EQ(texts_of(answer),
            (std::vector<std::string>{p("repo"), p("worktree"), p("repo-link"), p("repo")}));
}

// Cuts by bytes and then turns the piece into text, so a character split by the limit has to be
// dealt with. The refusals cover a directory, a link, a hidden file and a missing path.
TEST_F(ImportCommandsTest, PreviewsReadTheBeginningAsText) {
  std::string csv(300000, 'a');
  // Counted from 0, bytes 255998 and 255999 are the two halves of the letter, and byte 256000 is
  // the start of another character that is never completed. A limit of 256000 ends exactly after
  // the letter, so that stray byte must not show up in the text.
  csv.replace(255998, 3, "\xC3\xA9\xC3");  // é spans the limit at 255 999-256 000
  make_file(src() / "big.csv", csv);
  make_file(src() / ".env", "SECRET=1");
  fs::create_symlink(src() / "big.csv", src() / "link.csv");
  struct Case {
    std::string path;
    // A limit of 0 is valid and gives an empty text, not an error. With 255999 the letter's first
    // byte is left alone at the end and becomes the replacement character.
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
    // The same comparison serves both outcomes, because a preview and a rejection are both plain
    // JSON strings.
    EXPECT_EQ(answer.value, json(c.answer));
  }
}

// A missing choice and an empty list both reach the page as null, so the page has one case to
// handle. The count of 3 shows that each call opened the picker once.
TEST_F(ImportCommandsTest, PickingAnswersThePathsOrNull) {
  desktop_->next_items = std::vector<std::string>{"/a/one.pdf", "/a/two", "/b/three.md"};
  EXPECT_EQ(answered("onboarding_pick_items", json::object()),
            (json{"/a/one.pdf", "/a/two", "/b/three.md"}));
  for (const auto& none : {std::optional<std::vector<std::string>>(),
                           std::optional<std::vector<std::string>>(std::vector<std::string>{})}) {
    desktop_->next_items = none;
    EXPECT_TRUE(answered("onboarding_pick_items", json::object()).is_null());
  }
  EXPECT_EQ(desktop_->picks, 3);
}

// ---- Notion and Google Drive -----------------------------------------------

std::string target_query(const std::string& target) { return target.substr(target.find('?') + 1); }

// ---- Notion ---------------------------------------------------------------

TEST_F(ImportCommandsTest, NotionSignInTradesTheCodeWithBasicAuthentication) {
  // The answer carries a field the result leaves out, "bot_id", and a null icon, which has to stay
  // null in the result.
  notion_.enqueue(ScriptedResponse::with_body(
      200, R"({"access_token":"secret-token","workspace_name":"Acme","workspace_icon":null,)"
           R"("bot_id":"b"})"));
  // The blanks around both credentials are trimmed, but the one inside "my id" is part of the id.
  // It appears as %20 in the address and unencoded in the text behind the Basic header.
  const json answer = answered("onboarding_notion_auth",
                               {{"params", {{"clientId", "  my id "}, {"clientSecret", " s3 "}}}});
  EXPECT_EQ(answer, (json{{"accessToken", "secret-token"},
                          {"workspaceName", "Acme"},
                          {"workspaceIcon", nullptr}}));

  const auto opened = desktop_->opened();
  ASSERT_EQ(opened.size(), 1u);
  EXPECT_FALSE(opened[0].prefer_chrome);
  const std::string& url = opened[0].url;
  const auto query = import::parse_query_pairs(target_query(url));
  // The port differs from run to run, so the redirect address and the state are read from the
  // opened page and then used to build the expected values.
  const std::string redirect_uri = query.at("redirect_uri");
  EXPECT_TRUE(redirect_uri.starts_with("http://127.0.0.1:")) << redirect_uri;
  // Compares the complete address, so the order and the encoding of the parameters are fixed as
  // well.
  EXPECT_EQ(url, notion_.base_url() + "/v1/oauth/authorize?client_id=my%20id&redirect_uri=" +
                     import::percent_encode(redirect_uri) +
                     "&response_type=code&owner=user&state=" + query.at("state"));
  EXPECT_EQ(query.at("state").size(), 64u);
  // Waits for the browser thread, and shows that the page it received is the success page for
  // Notion.
  EXPECT_EQ(desktop_->pages(),
            (std::vector<std::string>{import::oauth_result_page("Notion", true)}));

  const auto requests = notion_.requests();
  ASSERT_EQ(requests.size(), 1u);
  EXPECT_EQ(requests[0].method, "POST");
  EXPECT_EQ(requests[0].target, "/v1/oauth/token");
  EXPECT_EQ(requests[0].header("authorization"), "Basic bXkgaWQ6czM=");  // "my id:s3"
  EXPECT_EQ(requests[0].header("notion-version"), std::nullopt);
  // The code has been percent-decoded once, from "the%2Fcode". The redirect address must be the
  // one sent with the sign-in page, because OAuth requires the two to match.
  EXPECT_EQ(requests[0].json(), (json{{"grant_type", "authorization_code"},
                                      {"code", "the/code"},
                                      {"redirect_uri", redirect_uri}}));
}

// Each case stops the sign-in one step further on: the credentials, the browser, the state, the
// provider's refusal, the token exchange, and the content of its answer. When both credentials are
// blank, the missing id is the one reported. A browser that fails to open still counts as opened,
// so only the two blank cases are absent from the count at the end.
TEST_F(ImportCommandsTest, NotionSignInFailuresRejectWithTheirText) {
  struct Case {
    const char* name;
    json params;
    BrowserMove move;
    std::string query;  // after "state=<state>"; "wrong" sends another state
    // Set only for the cases that get as far as the exchange. A response left unused would answer
    // the request of a later case.
    std::optional<ScriptedResponse> token;
    std::string rejection;
  };
  const json good = {{"clientId", "id"}, {"clientSecret", "secret"}};
  const Case cases[] = {
      {"blank credentials",
       {{"clientId", "  "}, {"clientSecret", " "}},
       BrowserMove::Redirect,
       "",
       {},
       "missing Notion OAuth client id"},
      {"blank secret",
       {{"clientId", "id"}, {"clientSecret", "\t"}},
       BrowserMove::Redirect,
       "",
       {},
       "missing Notion OAuth client secret"},
      {"no browser",
       good,
       BrowserMove::Fail,
       "",
       {},
       "failed to open sign-in in the system browser: none"},
      {"a foreign state with a code",
       good,
       BrowserMove::Redirect,
       "wrong",
       {},
       "Notion OAuth state did not match"},
      {"denied",
       good,
       BrowserMove::Redirect,
       "&error=access_denied",
       {},
       "Notion OAuth failed: access_denied"},
      {"refused exchange", good, BrowserMove::Redirect, "&code=c",
       ScriptedResponse::with_body(400, R"({"error":"invalid_grant"})"),
       R"(Notion OAuth token exchange failed (400 Bad Request): {"error":"invalid_grant"})"},
      {"no token in the answer", good, BrowserMove::Redirect, "&code=c",
       ScriptedResponse::with_body(200, R"({"workspace_name":"Acme"})"),
       "missing field `access_token`"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    desktop_->move = c.move;
    // The query is copied into the function, which stays installed in the desktop after this
    // iteration and may be called from another thread.
    desktop_->redirect_query = [query = c.query](const std::string& state) {
      // A foreign state is refused even though a usable code comes with it; the state has to be
      // compared before the code is used.
      if (query == "wrong") return std::string("state=x") + "&code=c";
      return fmt::format("state={}{}", state, query);
    };
    if (c.token) notion_.enqueue(*c.token);
    EXPECT_EQ(rejection("onboarding_notion_auth", {{"params", c.params}}), c.rejection);
  }
  // Blank credentials never reached the browser.
  EXPECT_EQ(desktop_->opened().size(), std::size(cases) - 2);
}

// Calls the command functions directly with a context of their own, because the table gives no way
// to shorten the wait for the browser.
TEST_F(ImportCommandsTest, ASignInWithoutARedirectEndsAfterItsWait) {
  desktop_->move = BrowserMove::Stay;
  auto context = this->context();
  // The wait runs to its end in both sign-ins, so the test takes at least twice this long.
  context.sign_in_wait = 30ms;
  const auto notion = runtime_.block_on(notion_auth_command(context, {"id", "secret"}));
  ASSERT_FALSE(notion.has_value());
  EXPECT_EQ(notion.error().to_string(), "timed out waiting for Notion OAuth redirect");
  const auto google = runtime_.block_on(google_pick_files_command(context, {"id", "secret"}));
  ASSERT_FALSE(google.has_value());
  EXPECT_EQ(google.error().to_string(), "timed out waiting for Google OAuth redirect");
  // Without a redirect there is no code, so neither provider may have been asked for a token.
  EXPECT_TRUE(notion_.requests().empty());
  EXPECT_TRUE(google_.requests().empty());
}

// Builds one page of search results. The title sits in a property of type "title" as a list of
// text pieces, and the cursor is null on the last page.
json search_answer(const std::vector<std::string>& ids, bool has_more, json cursor) {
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

// Two, one and one results make four pages, kept in the order of the answers. The cursor of each
// answer is sent with the next request, and the search ends at the answer whose "has_more" is
// false.
TEST_F(ImportCommandsTest, NotionPagesAreCollectedAcrossTheSearchsCursors) {
  notion_.enqueue(ScriptedResponse::with_body(200, search_answer({"a", "b"}, true, "c1").dump()));
  notion_.enqueue(ScriptedResponse::with_body(200, search_answer({"c"}, true, "c2").dump()));
  notion_.enqueue(ScriptedResponse::with_body(200, search_answer({"d"}, false, nullptr).dump()));
  const json pages = answered("onboarding_notion_list_pages", {{"accessToken", " tok"}});
  ASSERT_EQ(pages.size(), 4u);
  // Fields that the search result does not have appear as null in the answer instead of being left
  // out.
  EXPECT_EQ(pages[2], (json{{"id", "c"},
                            {"title", "Page c"},
                            {"icon", nullptr},
                            {"lastEditedTime", nullptr},
                            {"url", nullptr}}));
  const auto requests = notion_.requests();
  ASSERT_EQ(requests.size(), 3u);
  const json filter = {{"property", "object"}, {"value", "page"}};
  // The whole body is compared, which also shows that the first request sends no cursor.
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

// Guards against an endless search. The first answer gives the cursor "same", the second request
// sends it and gets "same" back, and the search stops there although "has_more" is still true. The
// results of both answers are kept.
TEST_F(ImportCommandsTest, NotionSearchStopsAtARepeatingCursorAndFailsOnARefusal) {
  notion_.enqueue(ScriptedResponse::with_body(200, search_answer({"a"}, true, "same").dump()));
  notion_.enqueue(ScriptedResponse::with_body(200, search_answer({"b"}, true, "same").dump()));
  const json pages = answered("onboarding_notion_list_pages", {{"accessToken", "t"}});
  EXPECT_EQ(pages.size(), 2u);
  EXPECT_EQ(notion_.requests().size(), 2u);

  // A refusal on the second request rejects the whole command; the page found by the first one is
  // not returned as a partial list.
  notion_.enqueue(ScriptedResponse::with_body(200, search_answer({"a"}, true, "next").dump()));
  notion_.enqueue(ScriptedResponse::with_body(429, R"({"code":"rate_limited"})"));
  EXPECT_EQ(rejection("onboarding_notion_list_pages", {{"accessToken", "t"}}),
            R"(Notion search failed (429 Too Many Requests): {"code":"rate_limited"})");
  notion_.enqueue(ScriptedResponse::with_body(200, "{not json"));
  // The text comes from the JSON parser, so the test asks for some message and does not fix its
  // wording.
  EXPECT_NE(rejection("onboarding_notion_list_pages", {{"accessToken", "t"}}), "");
}

// A retrieved page as Notion answers it. `truncated` and `unknown` mark a page that could not be
// delivered in full.
json page_markdown(std::string markdown, bool truncated = false,
                   std::vector<std::string> unknown = {}) {
  return {{"object", "page_markdown"},
          {"markdown", std::move(markdown)},
          {"truncated", truncated},
          {"unknown_block_ids", std::move(unknown)}};
}

// A page given as an array holds its id, then its title.
TEST_F(ImportCommandsTest, NotionPagesGivenAsArraysAreIdThenTitle) {
  // The id is the same for both pages, so the file names can differ only through the titles. In
  // the object form the title is written first, which shows that there the names count and not the
  // order.
  const std::string compact = "0123abcd0123456789ab0123456789ab";
  notion_.enqueue(ScriptedResponse::with_body(200, page_markdown("from an array").dump()));
  notion_.enqueue(ScriptedResponse::with_body(200, page_markdown("from an object").dump()));
  const json pages =
      json::array({json::array({compact, "Listed"}), {{"title", "Named"}, {"id", compact}}});
  const json result =
      answered("onboarding_import_notion_pages", {{"accessToken", "tok"}, {"pages", pages}});
  const fs::path folder = vault() / "notion";
  const std::string& f = folder.native();
  EXPECT_EQ(result["imported"], (json{f + "/Listed.md", f + "/Named.md"}));
  // The header written before the text of each document. The id stands in it as the page list gave
  // it.
  const std::string head =
      "---\nsource: notion\nimported: " + import::today_utc_date() + "\nnotion_page_id: " + compact;
  EXPECT_EQ(testing::read_file(folder / "Listed.md"), head + "\n---\n\nfrom an array");
  EXPECT_EQ(testing::read_file(folder / "Named.md"), head + "\n---\n\nfrom an object");
}

// Eight pages but seven responses, since "Nope" is refused without a request. The responses
// therefore go to Plan, the second Plan, Big, Caps.MD, the blank title, Gone and the emoji title,
// in that order. A skipped page does not end the import.
TEST_F(ImportCommandsTest, NotionPagesBecomeDocumentsWithNotesAndSkips) {
  const std::string hyphenated = "0123abcd-0123-4567-89ab-0123456789AB";
  const std::string compact = "0123abcd0123456789ab0123456789ab";
  // 240 characters of 4 bytes each make 960 bytes. That is within a limit counted in characters
  // but past the 255 bytes a file name may usually have on Linux, so the failure comes from the
  // file system at writing.
  const std::string emoji_title = [] {
    std::string title;
    for (int i = 0; i < 240; ++i) title += "\xF0\x9F\x93\x9D";
    return title;
  }();
  notion_.enqueue(ScriptedResponse::with_body(200, page_markdown("# Plan\n\nBody").dump()));
  notion_.enqueue(ScriptedResponse::with_body(200, page_markdown("again").dump()));
  notion_.enqueue(
      ScriptedResponse::with_body(200, page_markdown("cut", true, {"b1", "b2"}).dump()));
  notion_.enqueue(ScriptedResponse::with_body(200, page_markdown("caps").dump()));
  // Used up by the page with the blank title: its text is fetched first, and the title is refused
  // afterwards.
  notion_.enqueue(ScriptedResponse::with_body(200, page_markdown("untitled").dump()));
  notion_.enqueue(ScriptedResponse::with_body(404, R"({"code":"object_not_found"})"));
  notion_.enqueue(ScriptedResponse::with_body(200, page_markdown("long").dump()));
  // The id of "Nope" has the right length but ends in "g", which is not a hexadecimal digit.
  // "Caps.MD" already has the extension in another case, so no second one is added.
  const json pages = json::array({
      {{"title", "Plan"}, {"id", hyphenated}},
      {{"title", "Plan"}, {"id", compact}},
      {{"title", "Big"}, {"id", compact}},
      {{"title", "Caps.MD"}, {"id", compact}},
      {{"title", "Nope"}, {"id", "0123abcd0123456789ab0123456789ag"}},
      {{"title", "   "}, {"id", compact}},
      {{"title", "Gone"}, {"id", compact}},
      {{"title", emoji_title}, {"id", compact}},
  });
  const json result =
      answered("onboarding_import_notion_pages", {{"accessToken", "tok"}, {"pages", pages}});

  const fs::path folder = vault() / "notion";
  const std::string date = import::today_utc_date();
  const std::string& f = folder.native();
  EXPECT_EQ(result["imported"],
            (json{f + "/Plan.md", f + "/Plan 2.md", f + "/Big.md", f + "/Caps.MD"}));
  // Pages have no source file, so the title stands as the source path. It keeps the original title
  // where the file had to take a number.
  EXPECT_EQ(result["importedItems"][1], (json{{"path", f + "/Plan 2.md"}, {"sourcePath", "Plan"}}));
  EXPECT_EQ(result["skipped"], 4);
  EXPECT_EQ(
      result["skippedItems"],
      (json{{{"path", "Nope"}, {"reason", "not a valid Notion page id"}},
            {{"path", "   "}, {"reason", "unsupported page title"}},
            {{"path", "Gone"},
             {"reason", R"(could not retrieve from Notion: Notion retrieve-markdown failed )"
                        R"((404 Not Found): {"code":"object_not_found"})"}},
            {{"path", emoji_title},
             {"reason", "could not write into the vault: File name too long (os error 36)"}}}));
  // The id is written with its hyphens and capitals as given, not in a normalised form.
  EXPECT_EQ(testing::read_file(folder / "Plan.md"), "---\nsource: notion\nimported: " + date +
                                                        "\nnotion_page_id: " + hyphenated +
                                                        "\n---\n\n# Plan\n\nBody");
  EXPECT_EQ(
      testing::read_file(folder / "Plan 2.md"),
      "---\nsource: notion\nimported: " + date + "\nnotion_page_id: " + compact + "\n---\n\nagain");
  EXPECT_EQ(fs::directory_iterator(folder) == fs::directory_iterator(), false);
  // Four files for four imported pages: the page that failed at writing and the refused ones left
  // nothing behind.
  EXPECT_EQ(std::distance(fs::directory_iterator(folder), fs::directory_iterator()), 4);

  // One event per page in the order of the request, skipped pages included, so a progress display
  // can count up to the number of pages it sent.
  const auto progress = desktop_->events_named("onboarding_notion_import_progress");
  ASSERT_EQ(progress.size(), 8u);
  EXPECT_EQ(progress[0], (json{{"id", hyphenated},
                               {"sourcePath", "Plan"},
                               {"path", f + "/Plan.md"},
                               {"status", "imported"},
                               {"reason", nullptr}}));
  // The reason is not only for skips. "Big" was imported, and the text says what is missing from
  // it, with the number of unknown blocks taken from the answer.
  EXPECT_EQ(progress[2]["reason"],
            "imported partially: the page exceeded Notion's size cap and 2 block(s) could not "
            "render as markdown");
  EXPECT_EQ(progress[4], (json{{"id", "0123abcd0123456789ab0123456789ag"},
                               {"sourcePath", "Nope"},
                               {"path", nullptr},
                               {"status", "skipped"},
                               {"reason", "not a valid Notion page id"}}));
  EXPECT_EQ(progress[5]["status"], "skipped");

  // The invalid id made no request; every other page one, with its headers.
  const auto requests = notion_.requests();
  // Also shows that the 404 was not tried again; a retry would have made an eighth request.
  ASSERT_EQ(requests.size(), 7u);
  EXPECT_EQ(requests[0].target, "/v1/pages/" + hyphenated + "/markdown");
  for (const auto& request : requests) {
    EXPECT_EQ(request.header("authorization"), "Bearer tok");
    EXPECT_EQ(request.header("notion-version"), "2026-03-11");
  }
  const auto v = vault().native();
  const auto changed = desktop_->changed_paths();
  // The vault once, then two paths for each of the four imported files: the file and its "notion"
  // folder.
  ASSERT_EQ(changed.size(), 1u + 4u * 2u);
  EXPECT_EQ(changed[0], v);
  EXPECT_EQ(changed[1], f + "/Plan.md");
  EXPECT_EQ(changed[2], f);
}

// The four 429 answers are the first try and three retries of the first page. It is then skipped
// with the last answer's text, and the fifth response is left for the second page.
TEST_F(ImportCommandsTest, ARateLimitedPageIsSkippedAfterItsBackOffAndTheNextIsImported) {
  for (int i = 0; i < 4; ++i) {
    notion_.enqueue(ScriptedResponse::with_body(429, "slow", "text/plain"));
  }
  notion_.enqueue(ScriptedResponse::with_body(200, page_markdown("fine").dump()));
  auto context = this->context();
  // One back-off second becomes 10 ms, so the waits of 1, 2 and 4 seconds shrink to 10, 20 and 40
  // ms.
  context.notion_backoff_second = 10ms;
  const std::string id = "0123456789abcdef0123456789abcdef";
  // Has to exist before the command runs, or the retry lines would be missed.
  testing::CapturedLog log;
  const auto result = runtime_.block_on(
      import_notion_pages_command(context, "token-never-logged", {{id, "Limited"}, {id, "Next"}}));
  // The retries are logged, the token never.
  const auto lines = log.lines();
  EXPECT_EQ(std::ranges::count_if(lines,
                                  [](const std::string& line) {
                                    return line.find("Notion rate-limited; retrying") !=
                                           std::string::npos;
                                  }),
            3);
  for (const auto& line : lines) EXPECT_EQ(line.find("token-never-logged"), std::string::npos);
  ASSERT_TRUE(result.has_value()) << result.error().to_string();
  EXPECT_EQ((*result)["skippedItems"],
            (json{{{"path", "Limited"},
                   {"reason",
                    "could not retrieve from Notion: Notion retrieve-markdown failed "
                    "(429 Too Many Requests): slow"}}}));
  EXPECT_EQ((*result)["imported"], (json{(vault() / "notion" / "Next.md").native()}));
  // Waits of one, two and four back-off seconds between the four tries.
  const auto requests = notion_.requests();
  ASSERT_EQ(requests.size(), 5u);
  const std::chrono::milliseconds least[] = {10ms, 20ms, 40ms};
  // Compares the arrival times of neighbouring requests among the first four. The limits are lower
  // bounds only, since a busy machine may make a wait longer but not shorter.
  for (std::size_t i = 0; i < 3; ++i) {
    EXPECT_GE(requests[i + 1].received_at - requests[i].received_at, least[i]) << i;
  }
}

// ---- Google Drive ---------------------------------------------------------

json drive_file(std::string id, std::string name, std::string mime_type,
                std::optional<std::string> size = std::nullopt) {
  // A file's metadata as Drive sends it. "kind" is an extra that the picking result has to leave
  // out.
  json file = {{"id", std::move(id)},
               {"name", std::move(name)},
               {"mimeType", std::move(mime_type)},
               {"modifiedTime", "2026-01-02T03:04:05.000Z"},
               {"kind", "drive#file"}};
  // Drive sends the size as text and gives none for its own document types and folders, so the
  // field is left out here rather than set to null.
  if (size) file["size"] = *size;
  return file;
}

// One page of a folder's listing. A missing "nextPageToken" marks the last page, so `next` is
// given only when another response follows.
ScriptedResponse drive_listing(const json& files, std::optional<std::string> next = std::nullopt) {
  json body = {{"files", files}};
  if (next) body["nextPageToken"] = *next;
  return ScriptedResponse::with_body(200, body.dump());
}

constexpr const char* kFolder = "application/vnd.google-apps.folder";
constexpr const char* kDoc = "application/vnd.google-apps.document";

// Follows a whole picking: sign-in, code exchange, metadata of each picked id, and the listing of
// a picked folder. The folder is replaced by its three children, while the sub-folder among them
// stays a single entry and is not opened.
TEST_F(ImportCommandsTest, GooglePickingSignsInAndExpandsPickedFolders) {
  desktop_->redirect_query = [](const std::string& state) {
    // The ids come as one comma-separated value. Decoded it is "a b/c,fold", which gives the ids
    // "a b/c" and "fold".
    return "state=" + state + "&code=4%2F0Ab&picked_file_ids=a%20b%2Fc,fold";
  };
  // Four responses for four requests: the token, the metadata of both picked ids, and the content
  // of the folder. Nothing is queued for the sub-folder "c2".
  google_.enqueue(ScriptedResponse::with_body(200, R"({"access_token":"ya29","expires_in":3599})"));
  google_.enqueue(ScriptedResponse::with_body(
      200, drive_file("a b/c", "report.pdf", "application/pdf", "1234").dump()));
  google_.enqueue(ScriptedResponse::with_body(200, drive_file("fold", "Folder", kFolder).dump()));
  google_.enqueue(drive_listing({drive_file("c1", "Plan", kDoc), drive_file("c2", "Inner", kFolder),
                                 drive_file("c3", "x.txt", "text/plain", "3")}));
  const json answer = answered("onboarding_google_pick_files",
                               {{"params", {{"clientId", " cid "}, {"clientSecret", " cs "}}}});
  ASSERT_EQ(answer["accessToken"], "ya29");
  ASSERT_EQ(answer["files"].size(), 4u);
  EXPECT_EQ(answer["files"][0], (json{{"id", "a b/c"},
                                      {"name", "report.pdf"},
                                      {"mimeType", "application/pdf"},
                                      {"modifiedTime", "2026-01-02T03:04:05.000Z"},
                                      {"size", "1234"}}));
  EXPECT_EQ(answer["files"][1]["size"], nullptr);  // a Doc has no size
  EXPECT_EQ(answer["files"][2]["mimeType"], kFolder);
  EXPECT_EQ(answer["files"][3]["id"], "c3");

  const auto opened = desktop_->opened();
  ASSERT_EQ(opened.size(), 1u);
  // Google's sign-in asks the desktop for Chrome, unlike Notion's.
  EXPECT_TRUE(opened[0].prefer_chrome);
  const auto auth = import::parse_query_pairs(target_query(opened[0].url));
  const std::string redirect_uri = auth.at("redirect_uri");
  EXPECT_EQ(
      opened[0].url,
      google_.base_url() +
          "/o/oauth2/v2/auth?client_id=cid&redirect_uri=" + import::percent_encode(redirect_uri) +
          "&response_type=code&scope=https%3A%2F%2Fwww.googleapis.com%2Fauth%2Fdrive.file"
          "&code_challenge=" +
          auth.at("code_challenge") + "&code_challenge_method=S256&state=" + auth.at("state") +
          "&prompt=consent&trigger_onepick=true&allow_multiple=true");
  EXPECT_EQ(desktop_->pages(),
            (std::vector<std::string>{import::oauth_result_page("Google Drive", true)}));

  const auto requests = google_.requests();
  ASSERT_EQ(requests.size(), 4u);
  EXPECT_EQ(requests[0].method, "POST");
  EXPECT_EQ(requests[0].target, "/token");
  EXPECT_EQ(requests[0].header("content-type"), "application/x-www-form-urlencoded");
  const auto form = import::parse_query_pairs(requests[0].body);
  std::vector<std::string> keys;
  // Walks the raw body because the parsed pairs are looked up by key and do not show the order
  // sent. For "a=1&b=2" the first piece ends at 3 and gives "a"; the next search finds no "&", so
  // std::min ends it at 7, it gives "b", and start becomes 8, which ends the loop.
  for (std::size_t start = 0; start < requests[0].body.size();) {
    const auto end = std::min(requests[0].body.find('&', start), requests[0].body.size());
    const auto piece = requests[0].body.substr(start, end - start);
    keys.push_back(piece.substr(0, piece.find('=')));
    start = end + 1;
  }
  EXPECT_EQ(keys, (std::vector<std::string>{"client_id", "client_secret", "code", "code_verifier",
                                            "grant_type", "redirect_uri"}));
  EXPECT_EQ(form.at("client_id"), "cid");
  EXPECT_EQ(form.at("client_secret"), "cs");
  EXPECT_EQ(form.at("code"), "4/0Ab");
  EXPECT_EQ(form.at("grant_type"), "authorization_code");
  EXPECT_EQ(form.at("redirect_uri"), redirect_uri);
  // The verifier sent with the code is the one whose challenge the page had.
  EXPECT_EQ(import::code_challenge(form.at("code_verifier")), auth.at("code_challenge"));

  // The id is a single path segment, so its slash has to be sent as %2F; unencoded it would
  // address another resource.
  EXPECT_EQ(requests[1].target,
            "/drive/v3/files/a%20b%2Fc?fields=id%2Cname%2CmimeType%2CmodifiedTime%2Csize"
            "&supportsAllDrives=true");
  for (std::size_t i = 1; i < requests.size(); ++i) {
    EXPECT_EQ(requests[i].header("authorization"), "Bearer ya29");
  }
  // The listing is compared by its parsed parameters, so their order is free here, unlike in the
  // addresses compared as a whole.
  const auto listing = import::parse_query_pairs(target_query(requests[3].target));
  EXPECT_EQ(listing.at("q"), "'fold' in parents and trashed = false");
  EXPECT_EQ(listing.at("fields"), "nextPageToken,files(id,name,mimeType,modifiedTime,size)");
  EXPECT_EQ(listing.at("pageSize"), "1000");
  EXPECT_EQ(listing.at("supportsAllDrives"), "true");
  EXPECT_EQ(listing.at("includeItemsFromAllDrives"), "true");
  // There is no earlier answer to take a token from, so the parameter is left out and not sent
  // empty.
  EXPECT_EQ(listing.count("pageToken"), 0u);
}

// Five requests: the token, the folder's metadata and three listings. The children of all listings
// must come back in order, which the last id, f2499, shows.
TEST_F(ImportCommandsTest, AFolderOfTwoThousandFiveHundredChildrenIsListedInThreePages) {
  desktop_->redirect_query = [](const std::string& state) {
    return "state=" + state + "&code=c&picked_file_ids=big";
  };
  google_.enqueue(ScriptedResponse::with_body(200, R"({"access_token":"t"})"));
  google_.enqueue(ScriptedResponse::with_body(200, drive_file("big", "Big", kFolder).dump()));
  // Counts the children over all pages, so ids stay unique and each token tells how many came
  // before it: "page1000" after the first listing and "page2000" after the second. At 2500 no
  // token is given and the listing ends.
  int next = 0;
  for (const int count : {1000, 1000, 500}) {
    json files = json::array();
    for (int i = 0; i < count; ++i, ++next) {
      files.push_back(drive_file("f" + std::to_string(next), "n", "text/plain", "1"));
    }
    google_.enqueue(
        drive_listing(files, next < 2500 ? std::optional<std::string>("page" + std::to_string(next))
                                         : std::nullopt));
  }
  const json answer = answered("onboarding_google_pick_files",
                               {{"params", {{"clientId", "c"}, {"clientSecret", "s"}}}});
  ASSERT_EQ(answer["files"].size(), 2500u);
  EXPECT_EQ(answer["files"][2499]["id"], "f2499");
  const auto requests = google_.requests();
  ASSERT_EQ(requests.size(), 5u);
  EXPECT_EQ(import::parse_query_pairs(target_query(requests[2].target)).count("pageToken"), 0u);
  EXPECT_EQ(import::parse_query_pairs(target_query(requests[3].target)).at("pageToken"),
            "page1000");
  EXPECT_EQ(import::parse_query_pairs(target_query(requests[4].target)).at("pageToken"),
            "page2000");
}

// The cases fail at the credentials, the picked ids, the token exchange, a picked file's metadata
// and a folder's listing.
TEST_F(ImportCommandsTest, GooglePickingFailuresRejectWithTheirText) {
  struct Case {
    const char* name;
    json params;
    // Added to the redirect after the code, so each case has a valid sign-in and differs in what
    // was picked.
    std::string picked;
    // The responses up to the failing request. Each case has to use up its own, because all cases
    // share one server and a leftover would answer the next case.
    std::vector<ScriptedResponse> answers;
    std::string rejection;
  };
  const json good = {{"clientId", "c"}, {"clientSecret", "s"}};
  const Case cases[] = {
      {"blank id",
       {{"clientId", " "}, {"clientSecret", "s"}},
       "",
       {},
       "missing Google OAuth client id"},
      {"blank secret",
       {{"clientId", "c"}, {"clientSecret", ""}},
       "",
       {},
       "missing Google OAuth client secret"},
      {"nothing picked",
       good,
       "&picked_file_ids=",
       {},
       "Google Picker did not return selected files"},
      {"refused token",
       good,
       "&picked_file_ids=x",
       {ScriptedResponse::with_body(400, R"({"error":"invalid_grant"})")},
       R"(Google OAuth token exchange failed (400 Bad Request): {"error":"invalid_grant"})"},
      {"refused metadata",
       good,
       "&picked_file_ids=x",
       {ScriptedResponse::with_body(200, R"({"access_token":"t"})"),
        ScriptedResponse::with_body(404, "no such file", "text/plain")},
       "Google Drive request failed (404 Not Found): no such file"},
      {"listing without files",
       good,
       "&picked_file_ids=x",
       {ScriptedResponse::with_body(200, R"({"access_token":"t"})"),
        ScriptedResponse::with_body(200, drive_file("x", "X", kFolder).dump()),
        ScriptedResponse::with_body(200, R"({"nextPageToken":"p"})")},
       "error decoding response body: missing field `files`"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    desktop_->redirect_query = [picked = c.picked](const std::string& state) {
      return fmt::format("state={}&code=c{}", state, picked);
    };
    for (const auto& answer : c.answers) google_.enqueue(answer);
    EXPECT_EQ(rejection("onboarding_google_pick_files", {{"params", c.params}}), c.rejection);
  }
}

// An item as the page hands it to the import: id, name and type, without the size and time that
// picking returns.
json selection(std::string id, std::string name, std::string mime_type) {
  return {{"id", std::move(id)}, {"name", std::move(name)}, {"mimeType", std::move(mime_type)}};
}

// One import with ten items that covers the choice between export and download and the making of
// file names. Exported types get an extension for the exported format, unless the name already has
// it in some case: "Plan" becomes "Plan.md", and "Notes.MD" stays.
TEST_F(ImportCommandsTest, DriveItemsAreExportedOrDownloadedUnderSafeFreeNames) {
  fs::create_directories(vault());
  // Takes the name in advance, so the downloaded file has to become "report 2.pdf" and this one
  // keep its text.
  testing::write_file(vault() / "report.pdf", "older");
  // The name is cut to 240 characters before the extension, and the extension is kept. The written
  // name has 244 characters in all.
  const std::string long_name = std::string(300, 'l') + ".pdf";
  // The names that need repair: ".env" is refused, "a:b" becomes "a_b", "x/y.txt" keeps its last
  // part, and the blanks around "spaced.txt" are removed.
  const json files = json::array({
      selection("d1", "Plan", kDoc),
      selection("d2", "Notes.MD", kDoc),
      selection("s1", "Budget", "application/vnd.google-apps.spreadsheet"),
      selection("p1", "Deck", "application/vnd.google-apps.presentation"),
      selection("f1", "report.pdf", "application/pdf"),
      selection("f2", ".env", "text/plain"),
      selection("f3", "a:b", "text/plain"),
      selection("f4", "x/y.txt", "text/plain"),
      selection("f5", "  spaced.txt ", "text/plain"),
      selection("f6", long_name, "application/pdf"),
  });
  google_.enqueue(ScriptedResponse::with_body(
      200, "See ![chart][c]\n\n[c]: https://img.test/c.png\n", "text/markdown"));
  // One body for each remaining item, in order. "SECRET=1" belongs to ".env", whose content is
  // requested before its name is refused; without that body the later items would receive the
  // wrong texts.
  for (const char* body :
       {"notes", "a,b\n1,2\n", "slides", "%PDF", "SECRET=1", "ab", "xy", "spaced", "long"}) {
    google_.enqueue(ScriptedResponse::with_body(200, body, "application/octet-stream"));
  }
  const json result =
      answered("onboarding_import_google_files", {{"accessToken", "ya29"}, {"files", files}});

  const std::string v = vault().native();
  const std::string long_written = std::string(240, 'l') + ".pdf";
  EXPECT_EQ(result["imported"], (json{v + "/Plan.md", v + "/Notes.MD", v + "/Budget.csv",
                                      v + "/Deck.txt", v + "/report 2.pdf", v + "/a_b",
                                      v + "/y.txt", v + "/spaced.txt", v + "/" + long_written}));
  // Here the source path is the name with the export extension, "Plan.md", while the progress
  // event for the same item has Drive's own name, "Plan".
  EXPECT_EQ(result["importedItems"][0],
            (json{{"path", v + "/Plan.md"}, {"sourcePath", "Plan.md"}}));
  EXPECT_EQ(result["skippedItems"],
            (json{{{"path", ".env"}, {"reason", "unsupported file name"}}}));
  // The image given by reference is rewritten with its address in place and the definition line is
  // gone. The blank line before that definition remains.
  EXPECT_EQ(testing::read_file(vault() / "Plan.md"), "See ![chart](https://img.test/c.png)\n\n");
  EXPECT_EQ(testing::read_file(vault() / "report.pdf"), "older");
  EXPECT_EQ(testing::read_file(vault() / "report 2.pdf"), "%PDF");
  EXPECT_EQ(testing::read_file(vault() / "Budget.csv"), "a,b\n1,2\n");
  EXPECT_FALSE(fs::exists(vault() / ".env"));

  const auto requests = google_.requests();
  ASSERT_EQ(requests.size(), 10u);
  EXPECT_EQ(requests[0].target,
            "/drive/v3/files/d1/export?mimeType=text%2Fmarkdown&supportsAllDrives=true");
  EXPECT_EQ(requests[2].target,
            "/drive/v3/files/s1/export?mimeType=text%2Fcsv&supportsAllDrives=true");
  EXPECT_EQ(requests[3].target,
            "/drive/v3/files/p1/export?mimeType=text%2Fplain&supportsAllDrives=true");
  // A file that is not one of Google's own document types is fetched as its stored content and not
  // exported.
  EXPECT_EQ(requests[4].target, "/drive/v3/files/f1?alt=media&supportsAllDrives=true");
  for (const auto& request : requests) EXPECT_EQ(request.header("authorization"), "Bearer ya29");

  const auto progress = desktop_->events_named("onboarding_google_import_progress");
  // Ten items give ten events, the refused one included, each at its position in the request.
  ASSERT_EQ(progress.size(), 10u);
  EXPECT_EQ(progress[0], (json{{"id", "d1"},
                               {"sourcePath", "Plan"},
                               {"path", v + "/Plan.md"},
                               {"status", "imported"},
                               {"reason", nullptr}}));
  EXPECT_EQ(progress[5], (json{{"id", "f2"},
                               {"sourcePath", ".env"},
                               {"path", nullptr},
                               {"status", "skipped"},
                               {"reason", "unsupported file name"}}));
  const auto changed = desktop_->changed_paths();
  // The vault and nine files. The files lie directly in the vault, so there are no folders in
  // between to announce.
  ASSERT_EQ(changed.size(), 10u);
  EXPECT_EQ(changed[0], v);
}

// The picked folder is opened before any download, and its children take its place: one, two, sub,
// last. The refusal at "sub" ends the command, so "last" is never asked for. Unlike a failed local
// import, this one leaves the files already written.
TEST_F(ImportCommandsTest, PickedFoldersAreListedWithAnEscapedIdAndARefusalKeepsEarlierFiles) {
  const json files = json::array({
      selection("one", "one.txt", "text/plain"),
      selection("it's\\", "Folder", kFolder),
      selection("last", "last.txt", "text/plain"),
  });
  // Answers the first request, the folder's listing. The three responses after it belong to "one",
  // "two" and "sub".
  google_.enqueue(drive_listing(
      {drive_file("two", "two.txt", "text/plain", "3"), drive_file("sub", "Sub", kFolder)}));
  google_.enqueue(ScriptedResponse::with_body(200, "1", "text/plain"));
  google_.enqueue(ScriptedResponse::with_body(200, "2", "text/plain"));
  google_.enqueue(ScriptedResponse::with_body(403, "folders have no content", "text/plain"));
  EXPECT_EQ(rejection("onboarding_import_google_files", {{"accessToken", "t"}, {"files", files}}),
            "Google Drive request failed (403 Forbidden): folders have no content");

  const auto requests = google_.requests();
  ASSERT_EQ(requests.size(), 4u);
  EXPECT_EQ(import::parse_query_pairs(target_query(requests[0].target)).at("q"),
            "'it\\'s\\\\' in parents and trashed = false");
  // The sub-folder is asked for as content, like any other item.
  EXPECT_EQ(requests[3].target, "/drive/v3/files/sub?alt=media&supportsAllDrives=true");
  EXPECT_EQ(testing::read_file(vault() / "one.txt"), "1");
  EXPECT_EQ(testing::read_file(vault() / "two.txt"), "2");
  // The files written before the refusal had already been reported one by one, but the change
  // announcements come at the end of an import and so were not sent.
  EXPECT_EQ(desktop_->events_named("onboarding_google_import_progress").size(), 2u);
  EXPECT_TRUE(desktop_->changed_paths().empty());

  // An import that succeeds after the failed one announces the vault alone; the two files left
  // from before are not made up for.
  const json empty =
      answered("onboarding_import_google_files", {{"accessToken", "t"}, {"files", json::array()}});
  EXPECT_EQ(empty["skipped"], 0);
  EXPECT_EQ(empty["imported"], json::array());
  EXPECT_EQ(desktop_->changed_paths(), (std::vector<std::string>{vault().native()}));
}

}  // namespace
}  // namespace tavolen::app
