// A core built without any optional component: every method is still bound,
// and each answers the error naming the component it lacks, before any other
// check.

#include <gtest/gtest.h>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/use_future.hpp>

#include "core/approval_queue/approval_methods.h"
#include "core/mcp/mcp_methods.h"
#include "core/places/place_methods.h"
#include "core/service/build_service.h"
#include "core/settings/settings_methods.h"
#include "core/sub_agents/sub_agents.h"
#include "core/threads/thread_methods.h"
#include "jsonrpc/json_writer.h"
#include "testing/temp_dir.h"

namespace tavolen::core::service {
namespace {

using jsonrpc::JsonRpcErrorObject;
using jsonrpc::Value;
using tavolen::testing::TempDir;

class BareCoreTest : public ::testing::Test {
 protected:
  // Builds a new core for each test, since gtest creates a fresh fixture every time.
  void SetUp() override { service_ = bare_service(keyless()); }

  // The stores are tied to a file in the test's own folder, so a test can save a key without
  // touching real credentials.
  credentials::CredentialStores keyless() const {
    return credentials::CredentialStores::without_keys(temp_.path() / "credentials.json");
  }

  // A core over a service holding nothing but the key stores, its methods
  // bound.
  std::shared_ptr<Core> bare_service(credentials::CredentialStores stores) {
    auto db = storage::Db::open(temp_.path() / "tavolen.db");
    EXPECT_TRUE(db.has_value());
    auto components = CoreComponents::with_credentials(std::move(stores));
    // The machinery has to be built before the next statement, which moves the components into the
    // core. The null argument stands for the model provider: no test here runs a turn.
    auto service =
        turn_machinery_over(components, nullptr, std::move(*db), turn_machinery::TurnDefaults{});
    auto core = std::make_shared<Core>(std::move(service), std::move(components),
                                       server::SessionDeps{{"s", "1"}, {}});
    // Binding is a separate step after construction, as in the boot. Notifications and upkeep are
    // not set up here.
    bind_core_methods(*core);
    return core;
  }

  // Runs one call on the test's own thread: run() drives the coroutine until no work is left, and
  // only then is the future read.
  server::RequestResult answer(const Core& core, std::string method, std::optional<Value> params) {
    boost::asio::io_context context;
    auto future = boost::asio::co_spawn(
        context, core.methods.call(std::move(method), std::move(params)), boost::asio::use_future);
    context.run();
    return future.get();
  }

  // Folds both outcomes into one string so a test can compare them in a line. Success gives the
  // JSON; an error gives its code and message, so code -32603 with "no vault root" reads "-32603
  // no vault root". Any data attached to an error is not shown.
  std::string answer_text(std::string method, const std::string& params) {
    const auto result = answer(*service_, std::move(method), Value::parse(params));
    if (result) return jsonrpc::write_json(*result);
    return std::to_string(result.error().code) + " " + result.error().message;
  }

  // Declared before the core, so it is destroyed after it: the core's database lies in this
  // folder.
  TempDir temp_;
  std::shared_ptr<Core> service_;
};

TEST_F(BareCoreTest, WithoutAVaultRootEveryGuardedMethodIsRefusedFirst) {
  for (const char* method :
       {"fs/tree", "fs/stat", "fs/readFile", "fs/writeFile", "fs/writeFileBase64", "fs/create",
        "fs/delete", "fs/openExternal", "fs/reveal", "fs/previewImage"}) {
    EXPECT_EQ(answer_text(method, R"({"path":"a.md"})"), "-32602 no workspace configured")
        << method;
  }
  EXPECT_EQ(answer_text("fs/move", R"({"from":"a","to":"b"})"), "-32602 no workspace configured");
  // The vault's own accessor names the root differently.
  EXPECT_EQ(answer_text("identity/get", "{}"), "-32603 no vault root");
  // Not every method refuses: this one answers with an empty global scope when there is no root.
  EXPECT_EQ(answer_text("workspace/scopes", "{}"), R"({"global":""})");
  EXPECT_EQ(answer_text("spaces/delete", "{}"), "-32603 no spaces manager");
  // Here the params are checked before the component, hence -32602, whereas "spaces/delete" with
  // the same empty object reports the missing manager.
  EXPECT_EQ(answer_text("spaces/create", "{}"), "-32602 missing `name`");
  EXPECT_EQ(answer_text("projects/rename", "{}"), "-32603 no projects manager");
  EXPECT_EQ(answer_text("projects/list", R"({"space":"s"})"), "-32603 no projects manager");
  EXPECT_EQ(answer_text("export/create", R"({"vaultOnly":true})"), "-32603 no data dir");
  EXPECT_EQ(answer_text("config/get", R"({"key":"k"})"), "-32603 no config store");
  EXPECT_EQ(answer_text("thread/list", "{}"), "-32603 this server has no thread store");
  EXPECT_EQ(answer_text("search/messages", R"({"query":"q"})"), "-32603 no memory store");
  EXPECT_EQ(answer_text("stream/entries", "{}"), "-32603 no stream store");
  EXPECT_EQ(answer_text("approvals/list", "{}"), "-32603 no approval queue");
  // The params are complete, so the refusal is about the queue and not about a missing field.
  EXPECT_EQ(answer_text("approvals/respond", R"({"id":1,"action":"approve"})"),
            "-32603 no approval queue");
  EXPECT_EQ(answer_text("mcpElicitation/respond", R"({"id":"e","action":"accept"})"),
            "-32603 no MCP manager");
  // Both the thread store and the vault root are absent; the thread store is the one reported.
  EXPECT_EQ(answer_text("eval/captureDraft", R"({"threadId":"t","responseIndex":0})"),
            "-32603 this server has no thread store");
  EXPECT_EQ(answer_text("skills/list", "{}"), "-32603 no skills manager");
  // Nothing waits for a command's answer without the bridge: it is dropped.
  EXPECT_EQ(answer_text("browser/commandResult", "{}"), "null");
  // A well-formed result gets the same null as the empty object above.
  EXPECT_EQ(answer_text("browser/commandResult", R"({"id":3,"ok":true,"data":1})"), "null");
}

TEST_F(BareCoreTest, EveryMethodIsBoundWithoutItsComponents) {
  // The same table as a core booted whole (method_table_wiring_test.cpp).
  EXPECT_EQ(service_->methods.size(), 87u);
  EXPECT_TRUE(service_->methods.rebound().empty());
}

// Checks that a component is absent with a plain internal error, code -32603 and no data, and
// returns the message for the caller to compare.
template <class T>
std::string absence_of(const server::Component<T>& component) {
  EXPECT_FALSE(component.has_value());
  // The expectation above does not stop the function, so this return keeps error() from being read
  // on a component that holds a value.
  if (component) return "present";
  EXPECT_EQ(component.error().code, -32603);
  EXPECT_FALSE(component.error().data.has_value());
  return component.error().message;
}

// Asks the Deps structs directly, with no core or method table between, so a wrong message here
// points at the accessor itself.
TEST(FeatureDepsTest, EachAbsentComponentIsNamedByItsFeature) {
  const threads::ThreadDeps threads;
  EXPECT_EQ(absence_of(threads.threads()), "this server has no thread store");
  EXPECT_EQ(absence_of(threads.memory()), "no memory store");
  EXPECT_EQ(absence_of(threads.stream()), "no stream store");
  EXPECT_EQ(absence_of(threads.topics()), "no topic store");
  const places::PlaceDeps places;
  EXPECT_EQ(absence_of(places.spaces()), "no spaces manager");
  EXPECT_EQ(absence_of(places.projects()), "no projects manager");
  EXPECT_EQ(absence_of(places.data_dir()), "no data dir");
  // The key stores and the key check are supplied; the skills, vault root and config asked for
  // below are left out.
  const settings::SettingsDeps settings{
      .credential_stores = credentials::CredentialStores::without_keys("/nonexistent/c.json"),
      .key_check = model_client::KeyCheck::from_env(base::process_env)};
  EXPECT_EQ(absence_of(settings.skills()), "no skills manager");
  EXPECT_EQ(absence_of(settings.vault_root()), "no vault root");
  EXPECT_EQ(absence_of(settings.config()), "no config store");
  EXPECT_EQ(absence_of(approval_queue::ApprovalDeps{}.approvals()), "no approval queue");
  EXPECT_EQ(absence_of(mcp::McpDeps{}.mcp()), "no MCP manager");
  // A null handle counts as absent, as no value does.
  const threads::ThreadDeps nulls{.threads = std::shared_ptr<threads::ThreadStore>()};
  EXPECT_EQ(absence_of(nulls.threads()), "this server has no thread store");
}

// Compares the whole error object, so unexpected data would fail here, which answer_text would not
// reveal.
TEST_F(BareCoreTest, FileMethodsWithoutAVaultRootHaveNoWorkspace) {
  auto refused = answer(*service_, "fs/readFile", Value::parse(R"({"path":"a"})"));
  ASSERT_FALSE(refused.has_value());
  EXPECT_EQ(refused.error(), JsonRpcErrorObject::invalid_params("no workspace configured"));
}

TEST_F(BareCoreTest, UnknownMethodsAreNotFound) {
  // "thread/list" is bound in this table, so the trailing slash shows that names must match
  // exactly, with no trimming.
  for (const char* method : {"thread/list/", "no/such", ""}) {
    auto refused = answer(*service_, method, Value::object());
    ASSERT_FALSE(refused.has_value()) << method;
    EXPECT_EQ(refused.error(),
              JsonRpcErrorObject::make(-32601, std::string("Method not found: ") + method));
  }
}

// Uses a second core beside the fixture's, because the key has to be in the stores the core is
// built from.
TEST_F(BareCoreTest, AuthStatusReadsEachProvidersStore) {
  auto stores = keyless();
  // The key is set before the stores are copied into the new core.
  ASSERT_TRUE(stores.of(credentials::ProviderKind::OpenAi)->set("sk-x").has_value());
  const auto service = bare_service(stores);
  auto status = answer(*service, "auth/status", std::nullopt);
  ASSERT_TRUE(status.has_value());
  // Only the openai entry turns to "stored". The top-level "configured" and "source" stay false
  // and "none", so they do not mean that some provider has a key.
  EXPECT_EQ(jsonrpc::write_json(*status),
            R"({"configured":false,"providers":{"anthropic":{"configured":false,"source":"none"},)"
            R"("gemini":{"configured":false,"source":"none"},"openai":{"configured":true,)"
            R"("source":"stored"}},"source":"none"})");
}

}  // namespace
}  // namespace tavolen::core::service
