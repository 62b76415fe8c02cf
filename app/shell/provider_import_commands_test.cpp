/*
 * Drives the Google and Notion imports end to end against fake provider servers on the local
 * machine. Most tests send a command through dispatch_command as the page would, wait for its
 * answer, and then inspect the requests the server saw, the events the desktop recorded and the
 * files in a temporary vault. A fake desktop plays the browser: it takes the sign-in URL apart and
 * calls the loopback redirect from a thread of its own. Scripted responses are used up in the
 * order they were queued, so their order must match the order of requests the import makes.
 */
#include "app/shell/provider_import_commands.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <future>
#include <thread>

#include "app/import/oauth_loopback.h"
#include "app/shell/command_table.h"
#include "app/shell/testing/page_only_desktop.h"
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

// A desktop whose browser follows the sign-in's redirect to the loopback
// port, and that records the page's events.
class SignInDesktop : public tavolen::testing::PageOnlyDesktop {
 public:
  // A joinable std::thread that is destroyed ends the program, so visits that pages() did not join
  // are joined here.
  ~SignInDesktop() override {
    for (auto& visit : visits_) visit.join();
  }

  void emit(std::string event, json payload) override {
    std::lock_guard lock(mutex_);
    events_.emplace_back(std::move(event), std::move(payload));
  }

  std::expected<void, base::Error> open_sign_in_page(const std::string& url,
                                                     bool prefer_chrome) override {
    // Commands run on the runtime's threads while the test reads the records from its own, so the
    // recorded lists are guarded by this mutex.
    std::lock_guard lock(mutex_);
    // Recorded before the move is looked at, so an attempt that fails to open still counts in
    // opened().
    opened_.push_back({url, prefer_chrome});
    if (move == BrowserMove::Fail) {
      return std::unexpected(
          base::Error::internal("failed to open sign-in in the system browser: none"));
    }
    if (move == BrowserMove::Stay) return {};
    // Parses only what follows the '?'. The state and the redirect address have to come from this
    // URL because the sign-in makes them anew each time.
    const auto query = import::parse_query_pairs(url.substr(url.find('?') + 1));
    const std::string redirect_uri = query.at("redirect_uri");
    const auto port = static_cast<std::uint16_t>(std::stoi(redirect_uri.substr(17)));
    const std::string request =
        "GET /?" + redirect_query(query.at("state")) + " HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n";
    // The visit needs its own thread: it takes mutex_ to store its page, and this function still
    // holds that mutex. Returning at once also lets the sign-in go on to wait for the redirect.
    visits_.emplace_back([this, port, request] { visit(port, request); });
    return {};
  }

  struct Opened {
    std::string url;
    bool prefer_chrome;
  };
  std::vector<Opened> opened() {
    std::lock_guard lock(mutex_);
    return opened_;
  }
  std::vector<std::string> pages() {
    // Joined before the lock is taken, because a visit needs the same mutex to store its page.
    // Call this once the command has answered, when no further visit is being added.
    for (auto& visit : visits_) visit.join();
    // Joined threads are removed so that the destructor, or a second call, does not join them
    // again.
    visits_.clear();
    std::lock_guard lock(mutex_);
    return pages_;
  }
  std::vector<std::pair<std::string, json>> events() {
    // Returns a copy taken under the lock, so the caller can walk through it while further events
    // arrive.
    std::lock_guard lock(mutex_);
    return events_;
  }
  std::vector<json> events_named(const std::string& name) {
    // Keeps the order in which the events were emitted, which the tests rely on when they index
    // into the result.
    std::vector<json> payloads;
    for (auto& [event, payload] : events()) {
      if (event == name) payloads.push_back(payload);
    }
    return payloads;
  }
  std::vector<std::string> changed_paths() {
    std::vector<std::string> paths;
    for (const auto& payload : events_named("tavolen://notification")) {
      // Also checks that file changes are the only notifications sent, since another method under
      // the same event name would fail here.
      EXPECT_EQ(payload["method"], "fs/changed");
      paths.push_back(payload["params"]["path"].get<std::string>());
    }
    return paths;
  }

  // Tests set these two before they start a command; open_sign_in_page reads them while the
  // command runs.
  BrowserMove move = BrowserMove::Redirect;
  // The default code holds an encoded slash, "the%2Fcode", so a sign-in must decode it to
  // "the/code" before trading it.
  std::function<std::string(const std::string& state)> redirect_query =
      [](const std::string& state) { return "state=" + state + "&code=the%2Fcode"; };

 private:
  void visit(std::uint16_t port, const std::string& request) {
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    // Zeroed first, so the fields not set below hold no stray values.
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = htons(port);
    std::string page;
    // When the connection fails, an empty page is stored, so a comparison in the test fails
    // instead of the visit hanging.
    if (::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof(address)) == 0) {
      (void)::send(fd, request.data(), request.size(), MSG_NOSIGNAL);
      char buffer[1024];
      // A response may arrive in several parts, so reading goes on until the peer closes the
      // connection (0) or an error occurs (negative).
      for (ssize_t n; (n = ::recv(fd, buffer, sizeof(buffer), 0)) > 0;) {
        page.append(buffer, static_cast<std::size_t>(n));
      }
    }
    ::close(fd);
    // Taken only after the network exchange, so a slow sign-in does not block the other methods of
    // the desktop.
    std::lock_guard lock(mutex_);
    pages_.push_back(std::move(page));
  }

  std::mutex mutex_;
  std::vector<std::pair<std::string, json>> events_;
  std::vector<Opened> opened_;
  std::vector<std::string> pages_;
  std::vector<std::thread> visits_;
};

// One resolved command: the value is the result when ok is true and the rejection otherwise.
struct Answer {
  bool ok = false;
  json value;
};

// Holds a shell state whose provider addresses all lead to the two fake servers. The order of the
// members matters: the directories and servers come first because the environment is built from
// their paths and addresses, and they are destroyed last, after the state and the runtime.
class ProviderImportTest : public ::testing::Test {
 protected:
  // The authorization address is given a trailing slash on purpose; the picking test expects a URL
  // with a single slash after the host.
  ProviderImportTest()
      : runtime_(2),
        desktop_(std::make_shared<SignInDesktop>()),
        env_(testing::fixed_env({{"HOME", home_.path().native()},
                                 {"TAVOLEN_VAULT", data_.path().native()},
                                 {"TAVOLEN_NOTION_API_URL", notion_.base_url()},
                                 {"TAVOLEN_GOOGLE_AUTH_URL", google_.base_url() + "/"},
                                 {"TAVOLEN_GOOGLE_TOKEN_URL", google_.base_url()},
                                 {"TAVOLEN_GOOGLE_DRIVE_URL", google_.base_url()}})),
        state_(runtime_.executor(), desktop_, VaultSettings(env_)) {}

  // The vault is a "vault" folder inside the directory named by TAVOLEN_VAULT. The fixture does
  // not create it, so the imports have to.
  fs::path vault() const { return data_.path() / "vault"; }

  Answer invoke(std::string_view name, json args) {
    // Shared with the resolver, so an answer that comes after the wait below has given up still
    // finds a living promise.
    auto promise = std::make_shared<std::promise<Answer>>();
    auto answer = promise->get_future();
    // The expectation is that the name is a bound command; the outcome itself arrives through the
    // resolver.
    EXPECT_TRUE(dispatch_command(state_, name, args, Resolver([promise](bool ok, json v) {
                                   promise->set_value({ok, std::move(v)});
                                 })));
    // Bounds the wait so that a command which never answers fails its test instead of hanging the
    // run. The text shows up in the failure message.
    if (answer.wait_for(20s) != std::future_status::ready) return {false, "(no answer)"};
    return answer.get();
  }
  // For commands that must succeed; a rejection fails the test and prints its text.
  json answered(std::string_view name, json args) {
    auto answer = invoke(name, std::move(args));
    EXPECT_TRUE(answer.ok) << answer.value.dump();
    return answer.value;
  }
  std::string rejection(std::string_view name, json args) {
    auto answer = invoke(name, std::move(args));
    EXPECT_FALSE(answer.ok) << answer.value.dump();
    // A rejection that is not a string is dumped as JSON, so the comparison shows what came
    // instead.
    return answer.value.is_string() ? answer.value.get<std::string>() : answer.value.dump();
  }

  // A context as the table makes it, for the waits the table does not set.
  ImportContext context() const { return ImportContext{vault(), desktop_, std::nullopt, env_}; }

  testing::TempDir home_;
  testing::TempDir data_;
  testing::FakeProviderServer notion_;
  testing::FakeProviderServer google_;
  runtime::Runtime runtime_;
  std::shared_ptr<SignInDesktop> desktop_;
  base::EnvLookup env_;
  ShellState state_;
};

// Without a '?' find() gives npos, and npos + 1 wraps to 0, so the whole target is returned.
std::string target_query(const std::string& target) { return target.substr(target.find('?') + 1); }

// ---- Notion ---------------------------------------------------------------

TEST_F(ProviderImportTest, NotionSignInTradesTheCodeWithBasicAuthentication) {
  notion_.enqueue(ScriptedResponse::with_body(
      200, R"({"access_token":"secret-token","workspace_name":"Acme","workspace_icon":null,)"
           R"("bot_id":"b"})"));
  // The blanks around both credentials must be trimmed while the one inside "my id" stays, as the
  // URL and the authorization header below show.
  const json answer = answered("onboarding_notion_auth",
                               {{"params", {{"clientId", "  my id "}, {"clientSecret", " s3 "}}}});
  EXPECT_EQ(answer, (json{{"accessToken", "secret-token"},
                          {"workspaceName", "Acme"},
                          {"workspaceIcon", nullptr}}));

  const auto opened = desktop_->opened();
  ASSERT_EQ(opened.size(), 1u);
  // Notion's sign-in asks for the default browser; Google's, further down, prefers Chrome.
  EXPECT_FALSE(opened[0].prefer_chrome);
  const std::string& url = opened[0].url;
  const auto query = import::parse_query_pairs(target_query(url));
  const std::string redirect_uri = query.at("redirect_uri");
  EXPECT_TRUE(redirect_uri.starts_with("http://127.0.0.1:")) << redirect_uri;
  // Compares the whole URL, so the order and the encoding of its parameters are fixed too. The
  // redirect address and the state are taken from the URL itself because they change on every run.
  EXPECT_EQ(url, notion_.base_url() + "/v1/oauth/authorize?client_id=my%20id&redirect_uri=" +
                     import::percent_encode(redirect_uri) +
                     "&response_type=code&owner=user&state=" + query.at("state"));
  EXPECT_EQ(query.at("state").size(), 64u);
  // The visit has read until the connection closed, so this also shows that the browser received a
  // complete page.
  EXPECT_EQ(desktop_->pages(),
            (std::vector<std::string>{import::oauth_result_page("Notion", true)}));

  const auto requests = notion_.requests();
  ASSERT_EQ(requests.size(), 1u);
  EXPECT_EQ(requests[0].method, "POST");
  EXPECT_EQ(requests[0].target, "/v1/oauth/token");
  EXPECT_EQ(requests[0].header("authorization"), "Basic bXkgaWQ6czM=");  // "my id:s3"
  // The token exchange carries no version header, unlike the page requests in the import test.
  EXPECT_EQ(requests[0].header("notion-version"), std::nullopt);
  // The redirect address sent with the code must be the one from the authorization URL, since
  // OAuth servers compare the two.
  EXPECT_EQ(requests[0].json(), (json{{"grant_type", "authorization_code"},
                                      {"code", "the/code"},
                                      {"redirect_uri", redirect_uri}}));
}

TEST_F(ProviderImportTest, NotionSignInFailuresRejectWithTheirText) {
  struct Case {
    const char* name;
    json params;
    BrowserMove move;
    std::string query;  // after "state=<state>"; "wrong" sends another state
    std::optional<ScriptedResponse> token;
    std::string rejection;
  };
  const json good = {{"clientId", "id"}, {"clientSecret", "secret"}};
  // The rows stop the sign-in at later and later points: the credentials, the browser, the
  // redirect, and at last the token exchange. With both credentials blank, the id is the one
  // reported.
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
    desktop_->redirect_query = [query = c.query](const std::string& state) {
      // Sends a code as well, so the rejection can only come from the state that does not match.
      if (query == "wrong") return std::string("state=x") + "&code=c";
      return "state=" + state + query;
    };
    // Queued just for the rows that reach the exchange. A leftover response would be served to the
    // next row, as all rows share one server.
    if (c.token) notion_.enqueue(*c.token);
    EXPECT_EQ(rejection("onboarding_notion_auth", {{"params", c.params}}), c.rejection);
  }
  // Blank credentials never reached the browser.
  EXPECT_EQ(desktop_->opened().size(), std::size(cases) - 2);
}

TEST_F(ProviderImportTest, ASignInWithoutARedirectEndsAfterItsWait) {
  // No redirect ever comes, so only the wait can end the sign-in.
  desktop_->move = BrowserMove::Stay;
  auto context = this->context();
  // The commands are called directly, because the context made for bound commands offers no way to
  // shorten this wait.
  context.sign_in_wait = 30ms;
  const auto notion = runtime_.block_on(notion_auth_command(context, {"id", "secret"}));
  ASSERT_FALSE(notion.has_value());
  EXPECT_EQ(notion.error().to_string(), "timed out waiting for Notion OAuth redirect");
  const auto google = runtime_.block_on(google_pick_files_command(context, {"id", "secret"}));
  ASSERT_FALSE(google.has_value());
  EXPECT_EQ(google.error().to_string(), "timed out waiting for Google OAuth redirect");
  // Without a code there is nothing to trade, so neither token endpoint may be asked.
  EXPECT_TRUE(notion_.requests().empty());
  EXPECT_TRUE(google_.requests().empty());
}

json page_markdown(std::string markdown, bool truncated = false,
                   std::vector<std::string> unknown = {}) {
  return {{"object", "page_markdown"},
          {"markdown", std::move(markdown)},
          {"truncated", truncated},
          {"unknown_block_ids", std::move(unknown)}};
}

TEST_F(ProviderImportTest, NotionPagesBecomeDocumentsWithNotesAndSkips) {
  // Both spellings of an id are accepted. This one has hyphens and upper-case letters, which must
  // survive unchanged in the request and in the written note.
  const std::string hyphenated = "0123abcd-0123-4567-89ab-0123456789AB";
  const std::string compact = "0123abcd0123456789ab0123456789ab";
  const std::string emoji_title = [] {
    std::string title;
    // 240 characters of four bytes make 960 bytes. That is far above the 255 bytes that common
    // Linux file systems allow in a name, so the write itself fails.
    for (int i = 0; i < 240; ++i) title += "\xF0\x9F\x93\x9D";
    return title;
  }();
  // Seven responses for eight pages: the page with the invalid id must not use one up, or the
  // later pages would get the wrong text.
  notion_.enqueue(ScriptedResponse::with_body(200, page_markdown("# Plan\n\nBody").dump()));
  notion_.enqueue(ScriptedResponse::with_body(200, page_markdown("again").dump()));
  notion_.enqueue(
      ScriptedResponse::with_body(200, page_markdown("cut", true, {"b1", "b2"}).dump()));
  notion_.enqueue(ScriptedResponse::with_body(200, page_markdown("caps").dump()));
  // The page with the blank title is still fetched before it is skipped, so it needs a response of
  // its own.
  notion_.enqueue(ScriptedResponse::with_body(200, page_markdown("untitled").dump()));
  notion_.enqueue(ScriptedResponse::with_body(404, R"({"code":"object_not_found"})"));
  notion_.enqueue(ScriptedResponse::with_body(200, page_markdown("long").dump()));
  // The id of "Nope" has the right length but ends in 'g', which is not a hexadecimal digit.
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
  const std::string f = folder.native();
  // The second "Plan" gets a number because the first has taken the name, and "Caps.MD" keeps its
  // own ending instead of becoming "Caps.MD.md".
  EXPECT_EQ(result["imported"],
            (json{f + "/Plan.md", f + "/Plan 2.md", f + "/Big.md", f + "/Caps.MD"}));
  EXPECT_EQ(result["importedItems"][1], (json{{"path", f + "/Plan 2.md"}, {"sourcePath", "Plan"}}));
  // Four of the eight pages: the invalid id, the blank title, the page that was not found and the
  // name that is too long. None of them ends the import.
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
  // The note is placed before the page's text and names the source, the day and the id as it was
  // given.
  EXPECT_EQ(testing::read_file(folder / "Plan.md"), "---\nsource: notion\nimported: " + date +
                                                        "\nnotion_page_id: " + hyphenated +
                                                        "\n---\n\n# Plan\n\nBody");
  EXPECT_EQ(
      testing::read_file(folder / "Plan 2.md"),
      "---\nsource: notion\nimported: " + date + "\nnotion_page_id: " + compact + "\n---\n\nagain");
  EXPECT_EQ(fs::directory_iterator(folder) == fs::directory_iterator(), false);
  // Exactly the four imported files, so the failed write has left nothing behind in the folder.
  EXPECT_EQ(std::distance(fs::directory_iterator(folder), fs::directory_iterator()), 4);

  const auto progress = desktop_->events_named("onboarding_notion_import_progress");
  // One event for each of the eight pages, skipped ones included, in the order of the selection.
  ASSERT_EQ(progress.size(), 8u);
  EXPECT_EQ(progress[0], (json{{"id", hyphenated},
                               {"sourcePath", "Plan"},
                               {"path", f + "/Plan.md"},
                               {"status", "imported"},
                               {"reason", nullptr}}));
  // The page counts as imported, yet its event carries a reason: the text was cut short and two
  // blocks were reported as unknown.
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
  // Eight pages less the invalid id.
  ASSERT_EQ(requests.size(), 7u);
  EXPECT_EQ(requests[0].target, "/v1/pages/" + hyphenated + "/markdown");
  for (const auto& request : requests) {
    EXPECT_EQ(request.header("authorization"), "Bearer tok");
    EXPECT_EQ(request.header("notion-version"), "2026-03-11");
  }
  const auto v = vault().native();
  const auto changed = desktop_->changed_paths();
  // The vault first, then two paths for each of the four files: the file and its folder. That
  // makes 1 + 4 * 2 = 9.
  ASSERT_EQ(changed.size(), 1u + 4u * 2u);
  EXPECT_EQ(changed[0], v);
  EXPECT_EQ(changed[1], f + "/Plan.md");
  EXPECT_EQ(changed[2], f);
}

TEST_F(ProviderImportTest, ARateLimitedPageIsSkippedAfterItsBackOffAndTheNextIsImported) {
  // Four refusals use up the first page's four tries, so the fifth response goes to the second
  // page.
  for (int i = 0; i < 4; ++i) {
    notion_.enqueue(ScriptedResponse::with_body(429, "slow", "text/plain"));
  }
  notion_.enqueue(ScriptedResponse::with_body(200, page_markdown("fine").dump()));
  auto context = this->context();
  // Shrinks a back-off second to 10 ms, so the waits of 1, 2 and 4 seconds become 10, 20 and 40
  // ms.
  context.notion_backoff_second = 10ms;
  const std::string id = "0123456789abcdef0123456789abcdef";
  testing::CapturedLog log;
  const auto result = runtime_.block_on(
      import_notion_pages_command(context, "token-never-logged", {{"Limited", id}, {"Next", id}}));
  // The retries are logged, the token never.
  const auto lines = log.lines();
  // Three retries for four tries, since the last refusal is not followed by another wait.
  EXPECT_EQ(std::ranges::count_if(lines,
                                  [](const std::string& line) {
                                    return line.find("Notion rate-limited; retrying") !=
                                           std::string::npos;
                                  }),
            3);
  for (const auto& line : lines) EXPECT_EQ(line.find("token-never-logged"), std::string::npos);
  ASSERT_TRUE(result.has_value()) << result.error().to_string();
  // The reason is the answer to the last try, with its status and body.
  EXPECT_EQ((*result)["skippedItems"],
            (json{{{"path", "Limited"},
                   {"reason",
                    "could not retrieve from Notion: Notion retrieve-markdown failed "
                    "(429 Too Many Requests): slow"}}}));
  EXPECT_EQ((*result)["imported"], (json{(vault() / "notion" / "Next.md").native()}));
  // Waits of one, two and four back-off seconds between the four tries.
  const auto requests = notion_.requests();
  // Four tries for "Limited" and one for "Next".
  ASSERT_EQ(requests.size(), 5u);
  const std::chrono::milliseconds least[] = {10ms, 20ms, 40ms};
  for (std::size_t i = 0; i < 3; ++i) {
    // Only lower bounds are checked, so a slow machine cannot fail the test. The gap before the
    // fifth request is left out because it belongs to the next page.
    EXPECT_GE(requests[i + 1].received_at - requests[i].received_at, least[i]) << i;
  }
}

TEST_F(ProviderImportTest, AnEmptyNotionImportMakesTheFolderAndAnnouncesTheVault) {
  const json result =
      answered("onboarding_import_notion_pages", {{"accessToken", "t"}, {"pages", json::array()}});
  EXPECT_EQ(result, (json{{"imported", json::array()},
                          {"importedItems", json::array()},
                          {"skipped", 0},
                          {"skippedItems", json::array()}}));
  // The folder is made even though there is nothing to put into it.
  EXPECT_TRUE(fs::is_directory(vault() / "notion"));
  EXPECT_TRUE(desktop_->events_named("onboarding_notion_import_progress").empty());
  // With no files there are no file or folder pairs, so only the vault is announced.
  EXPECT_EQ(desktop_->changed_paths(), (std::vector<std::string>{vault().native()}));
}

// ---- Google Drive ---------------------------------------------------------

json drive_file(std::string id, std::string name, std::string mime_type,
                std::optional<std::string> size = std::nullopt) {
  // "kind" stands for members that the import does not pass on; the answer in the picking test
  // must not contain it.
  json file = {{"id", std::move(id)},
               {"name", std::move(name)},
               {"mimeType", std::move(mime_type)},
               {"modifiedTime", "2026-01-02T03:04:05.000Z"},
               {"kind", "drive#file"}};
  // Drive gives sizes as text. Without one the member is left out entirely, and the answer must
  // then show null.
  if (size) file["size"] = *size;
  return file;
}

ScriptedResponse drive_listing(const json& files, std::optional<std::string> next = std::nullopt) {
  json body = {{"files", files}};
  // A listing without this member is the last one, so its absence ends the paging.
  if (next) body["nextPageToken"] = *next;
  return ScriptedResponse::with_body(200, body.dump());
}

constexpr const char* kFolder = "application/vnd.google-apps.folder";
constexpr const char* kDoc = "application/vnd.google-apps.document";

TEST_F(ProviderImportTest, GooglePickingSignsInAndExpandsPickedFolders) {
  desktop_->redirect_query = [](const std::string& state) {
    // Decoded, this picks two ids, "a b/c" and "fold". The first has a blank and a slash, so it
    // must be encoded again when it becomes part of a request path.
    return "state=" + state + "&code=4%2F0Ab&picked_file_ids=a%20b%2Fc,fold";
  };
  // The order of requests is the token, the details of each picked item, then the listing of the
  // picked folder.
  google_.enqueue(ScriptedResponse::with_body(200, R"({"access_token":"ya29","expires_in":3599})"));
  google_.enqueue(ScriptedResponse::with_body(
      200, drive_file("a b/c", "report.pdf", "application/pdf", "1234").dump()));
  google_.enqueue(ScriptedResponse::with_body(200, drive_file("fold", "Folder", kFolder).dump()));
  google_.enqueue(drive_listing({drive_file("c1", "Plan", kDoc), drive_file("c2", "Inner", kFolder),
                                 drive_file("c3", "x.txt", "text/plain", "3")}));
  const json answer = answered("onboarding_google_pick_files",
                               {{"params", {{"clientId", " cid "}, {"clientSecret", " cs "}}}});
  ASSERT_EQ(answer["accessToken"], "ya29");
  // The file plus the folder's three children. The picked folder is replaced by its contents and
  // is not in the answer itself.
  ASSERT_EQ(answer["files"].size(), 4u);
  EXPECT_EQ(answer["files"][0], (json{{"id", "a b/c"},
                                      {"name", "report.pdf"},
                                      {"mimeType", "application/pdf"},
                                      {"modifiedTime", "2026-01-02T03:04:05.000Z"},
                                      {"size", "1234"}}));
  EXPECT_EQ(answer["files"][1]["size"], nullptr);  // a Doc has no size
  // A folder inside the picked folder is returned as an item and not expanded, so no second
  // listing is requested.
  EXPECT_EQ(answer["files"][2]["mimeType"], kFolder);
  EXPECT_EQ(answer["files"][3]["id"], "c3");

  const auto opened = desktop_->opened();
  ASSERT_EQ(opened.size(), 1u);
  EXPECT_TRUE(opened[0].prefer_chrome);
  const auto auth = import::parse_query_pairs(target_query(opened[0].url));
  const std::string redirect_uri = auth.at("redirect_uri");
  // The challenge and the state are new on each run and are taken from the URL; everything else,
  // the order included, is fixed.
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
  // Splits the form by hand to see the keys in the order they were sent. The last piece has no '&'
  // after it, so its end is clamped to the size of the body.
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

  EXPECT_EQ(requests[1].target,
            "/drive/v3/files/a%20b%2Fc?fields=id%2Cname%2CmimeType%2CmodifiedTime%2Csize"
            "&supportsAllDrives=true");
  // Starts at 1 because request 0 is the token exchange, which happens before there is a bearer
  // token.
  for (std::size_t i = 1; i < requests.size(); ++i) {
    EXPECT_EQ(requests[i].header("authorization"), "Bearer ya29");
  }
  const auto listing = import::parse_query_pairs(target_query(requests[3].target));
  EXPECT_EQ(listing.at("q"), "'fold' in parents and trashed = false");
  EXPECT_EQ(listing.at("fields"), "nextPageToken,files(id,name,mimeType,modifiedTime,size)");
  EXPECT_EQ(listing.at("pageSize"), "1000");
  EXPECT_EQ(listing.at("supportsAllDrives"), "true");
  EXPECT_EQ(listing.at("includeItemsFromAllDrives"), "true");
  // The first page of a listing must not send a page token.
  EXPECT_EQ(listing.count("pageToken"), 0u);
}

TEST_F(ProviderImportTest, AFolderOfTwoThousandFiveHundredChildrenIsListedInThreePages) {
  desktop_->redirect_query = [](const std::string& state) {
    return "state=" + state + "&code=c&picked_file_ids=big";
  };
  google_.enqueue(ScriptedResponse::with_body(200, R"({"access_token":"t"})"));
  google_.enqueue(ScriptedResponse::with_body(200, drive_file("big", "Big", kFolder).dump()));
  // Counts across all the pages, so the ids run from f0 to f2499 and the running total also names
  // the next page token.
  int next = 0;
  for (const int count : {1000, 1000, 500}) {
    json files = json::array();
    for (int i = 0; i < count; ++i, ++next) {
      files.push_back(drive_file("f" + std::to_string(next), "n", "text/plain", "1"));
    }
    // After the loop `next` is 1000, 2000 and then 2500, so the first two listings point to
    // "page1000" and "page2000" and the third has no token.
    google_.enqueue(
        drive_listing(files, next < 2500 ? std::optional<std::string>("page" + std::to_string(next))
                                         : std::nullopt));
  }
  const json answer = answered("onboarding_google_pick_files",
                               {{"params", {{"clientId", "c"}, {"clientSecret", "s"}}}});
  ASSERT_EQ(answer["files"].size(), 2500u);
  // The last id at the last position shows that the pages were joined in order.
  EXPECT_EQ(answer["files"][2499]["id"], "f2499");
  const auto requests = google_.requests();
  // The token, the folder's details and three listings; requests 2 to 4 are the listings.
  ASSERT_EQ(requests.size(), 5u);
  EXPECT_EQ(import::parse_query_pairs(target_query(requests[2].target)).count("pageToken"), 0u);
  EXPECT_EQ(import::parse_query_pairs(target_query(requests[3].target)).at("pageToken"),
            "page1000");
  EXPECT_EQ(import::parse_query_pairs(target_query(requests[4].target)).at("pageToken"),
            "page2000");
}

TEST_F(ProviderImportTest, GooglePickingFailuresRejectWithTheirText) {
  struct Case {
    const char* name;
    json params;
    std::string picked;
    std::vector<ScriptedResponse> answers;
    std::string rejection;
  };
  const json good = {{"clientId", "c"}, {"clientSecret", "s"}};
  // The rows fail at later and later steps: credentials, the picker's answer, the token, an item's
  // details and the folder's listing. The row with nothing picked has no token response queued, as
  // its rejection comes from the redirect alone.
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
      return "state=" + state + "&code=c" + picked;
    };
    // Each row queues just the responses it uses up, because the rows share one server and a
    // leftover would reach the next one.
    for (const auto& answer : c.answers) google_.enqueue(answer);
    EXPECT_EQ(rejection("onboarding_google_pick_files", {{"params", c.params}}), c.rejection);
  }
}

json selection(std::string id, std::string name, std::string mime_type) {
  return {{"id", std::move(id)}, {"name", std::move(name)}, {"mimeType", std::move(mime_type)}};
}

TEST_F(ProviderImportTest, DriveItemsAreExportedOrDownloadedUnderSafeFreeNames) {
  fs::create_directories(vault());
  // Takes the name "report.pdf" beforehand, so the import has to find a free one and leave this
  // file alone.
  testing::write_file(vault() / "report.pdf", "older");
  const std::string long_name = std::string(300, 'l') + ".pdf";
  // The first four are Google's own formats and are exported as text; the rest are downloaded as
  // they are, and most of them have a name that needs care.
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
  // The Doc's export refers to its image by a label defined at the end, which the written file
  // must replace with a direct link.
  google_.enqueue(ScriptedResponse::with_body(
      200, "See ![chart][c]\n\n[c]: https://img.test/c.png\n", "text/markdown"));
  // Nine more bodies in the order of the selection. "SECRET=1" belongs to ".env", whose content is
  // requested although the item is skipped in the end.
  for (const char* body :
       {"notes", "a,b\n1,2\n", "slides", "%PDF", "SECRET=1", "ab", "xy", "spaced", "long"}) {
    google_.enqueue(ScriptedResponse::with_body(200, body, "application/octet-stream"));
  }
  const json result =
      answered("onboarding_import_google_files", {{"accessToken", "ya29"}, {"files", files}});

  const std::string v = vault().native();
  // The stem is cut from 300 to 240 characters and the ending is kept, so the file still opens as
  // a PDF.
  const std::string long_written = std::string(240, 'l') + ".pdf";
  // Exports gain the ending of their format unless the name has it already, as "Notes.MD" does. A
  // colon becomes an underscore, "x/y.txt" keeps only its last part, and outer blanks are dropped.
  EXPECT_EQ(result["imported"], (json{v + "/Plan.md", v + "/Notes.MD", v + "/Budget.csv",
                                      v + "/Deck.txt", v + "/report 2.pdf", v + "/a_b",
                                      v + "/y.txt", v + "/spaced.txt", v + "/" + long_written}));
  // The result names the source with the added ending, "Plan.md", while the progress event below
  // gives the picked name, "Plan".
  EXPECT_EQ(result["importedItems"][0],
            (json{{"path", v + "/Plan.md"}, {"sourcePath", "Plan.md"}}));
  EXPECT_EQ(result["skippedItems"],
            (json{{{"path", ".env"}, {"reason", "unsupported file name"}}}));
  // The label's definition is gone from the end of the text, since the link now stands in its
  // place.
  EXPECT_EQ(testing::read_file(vault() / "Plan.md"), "See ![chart](https://img.test/c.png)\n\n");
  EXPECT_EQ(testing::read_file(vault() / "report.pdf"), "older");
  EXPECT_EQ(testing::read_file(vault() / "report 2.pdf"), "%PDF");
  EXPECT_EQ(testing::read_file(vault() / "Budget.csv"), "a,b\n1,2\n");
  EXPECT_FALSE(fs::exists(vault() / ".env"));

  const auto requests = google_.requests();
  // One request for each selected item, the skipped one included.
  ASSERT_EQ(requests.size(), 10u);
  EXPECT_EQ(requests[0].target,
            "/drive/v3/files/d1/export?mimeType=text%2Fmarkdown&supportsAllDrives=true");
  EXPECT_EQ(requests[2].target,
            "/drive/v3/files/s1/export?mimeType=text%2Fcsv&supportsAllDrives=true");
  EXPECT_EQ(requests[3].target,
            "/drive/v3/files/p1/export?mimeType=text%2Fplain&supportsAllDrives=true");
  EXPECT_EQ(requests[4].target, "/drive/v3/files/f1?alt=media&supportsAllDrives=true");
  for (const auto& request : requests) EXPECT_EQ(request.header("authorization"), "Bearer ya29");

  const auto progress = desktop_->events_named("onboarding_google_import_progress");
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
  // The vault and nine files. These files lie directly in the vault, so no further folder is
  // announced, unlike in the Notion import.
  ASSERT_EQ(changed.size(), 10u);
  EXPECT_EQ(changed[0], v);
}

TEST_F(ProviderImportTest, PickedFoldersAreListedWithAnEscapedIdAndARefusalKeepsEarlierFiles) {
  // The folder's id contains a quote and a backslash, the two characters that would break the
  // quoted text in Drive's query.
  const json files = json::array({
      selection("one", "one.txt", "text/plain"),
      selection("it's\\", "Folder", kFolder),
      selection("last", "last.txt", "text/plain"),
  });
  // The listing comes first: folders are expanded before any content is downloaded.
  google_.enqueue(drive_listing(
      {drive_file("two", "two.txt", "text/plain", "3"), drive_file("sub", "Sub", kFolder)}));
  google_.enqueue(ScriptedResponse::with_body(200, "1", "text/plain"));
  google_.enqueue(ScriptedResponse::with_body(200, "2", "text/plain"));
  // Answers the request for the sub-folder. A refused download ends the whole Drive import,
  // whereas a page that Notion refuses is only skipped.
  google_.enqueue(ScriptedResponse::with_body(403, "folders have no content", "text/plain"));
  EXPECT_EQ(rejection("onboarding_import_google_files", {{"accessToken", "t"}, {"files", files}}),
            "Google Drive request failed (403 Forbidden): folders have no content");

  const auto requests = google_.requests();
  // The listing and the contents of "one", "two" and "sub"; "last" is never asked for.
  ASSERT_EQ(requests.size(), 4u);
  // In the query the quote becomes \' and the backslash becomes \\; the literal here doubles those
  // backslashes once more for C++.
  EXPECT_EQ(import::parse_query_pairs(target_query(requests[0].target)).at("q"),
            "'it\\'s\\\\' in parents and trashed = false");
  // The sub-folder is asked for as content, like any other item.
  EXPECT_EQ(requests[3].target, "/drive/v3/files/sub?alt=media&supportsAllDrives=true");
  // Files written before the refusal stay in the vault, and both had their progress event.
  EXPECT_EQ(testing::read_file(vault() / "one.txt"), "1");
  EXPECT_EQ(testing::read_file(vault() / "two.txt"), "2");
  EXPECT_EQ(desktop_->events_named("onboarding_google_import_progress").size(), 2u);
  // The command is rejected before it reaches the change announcements, so none are sent for the
  // files that were kept.
  EXPECT_TRUE(desktop_->changed_paths().empty());

  // Run on the same desktop after the rejection: the single announced path must come from this
  // empty import alone.
  const json empty =
      answered("onboarding_import_google_files", {{"accessToken", "t"}, {"files", json::array()}});
  EXPECT_EQ(empty["skipped"], 0);
  EXPECT_EQ(empty["imported"], json::array());
  EXPECT_EQ(desktop_->changed_paths(), (std::vector<std::string>{vault().native()}));
}

}  // namespace
}  // namespace tavolen::app
