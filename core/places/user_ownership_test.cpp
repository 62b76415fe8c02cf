// The user's ownership of the file its editor shows: saving it through
// "fs/writeFile" takes it from an agent, reporting another file hands the
// first back, and shared files the agents keep are never taken.

#include <gtest/gtest.h>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/use_future.hpp>
#include <filesystem>
#include <string>
#include <vector>

#include "core/files/file_methods.h"
#include "core/places/ui_context_methods.h"
#include "jsonrpc/json_writer.h"
#include "testing/temp_dir.h"
#include "testing/whole_file.h"

namespace tavolen::core::places {
namespace {

namespace fs = std::filesystem;
using jsonrpc::Value;
using resources::ResourceId;
using resources::ResourceKind;
using ResourceRegistry = resources::SharedResourceRegistry;
using files::UserOwnership;
using server::RequestResult;

// The flag alone does not make a file shared. Tests use this same text inside and outside a
// ".tavolen" folder to show that the path counts too.
constexpr const char* kAgentManaged = "---\nagent_managed: true\ntitle: Plan\n---\nbody\n";

// Tests act through the method table, as the interface would, and then read the result from the
// registry, the context store or the disk.
class UserOwnershipTest : public ::testing::Test {
 protected:
  // The file methods and the interface's reports, over one vault, context
  // and registry.
  UserOwnershipTest() {
    fs::create_directories(vault());
    // One ownership value, built on the shared context and registry, goes to both binders. That
    // link is what lets a save through "fs/writeFile" know which file "ui_context/set" last
    // reported.
    const UserOwnership ownership{{vault(), nullptr}, interface_context_, registry_};
    files::bind_file_methods(methods_, {.guard = ownership.guard,
                                        .ownership = ownership,
                                        .desktop_opener = nullptr,
                                        .preview_renderer = {}});
    bind_ui_context_methods(methods_, {.interface_context = interface_context_,
                                       .place = {.vault_root = vault()},
                                       .ownership = ownership});
  }

  fs::path vault() const { return temp_.path() / "vault"; }
  ResourceId file_id(const std::string& relative) const {
    return ResourceId::for_file_path(vault() / relative);
  }

  // Runs one call to its end and flattens the outcome to text: the JSON of a result, or "code
  // message" for an error. "null" therefore means success with a null answer. run() has to come
  // before get(), since nothing else drives the coroutine and get() would wait forever.
  std::string answer(std::string method, const Value& params) {
    boost::asio::io_context context;
    auto future = boost::asio::co_spawn(context, methods_.call(std::move(method), params),
                                        boost::asio::use_future);
    context.run();
    const auto result = future.get();
    if (result) return jsonrpc::write_json(*result);
    return std::to_string(result.error().code) + " " + result.error().message;
  }

  // The interface reports `path` as its active editor.
  void show_in_editor(const std::string& path) {
    // The active entry is placed second, after an inactive one, so a handler that simply took the
    // first editor would fail these tests.
    EXPECT_EQ(answer("ui_context/set",
                     Value{{"editors", Value::array({Value{{"path", "other.md"}, {"active", false}},
                                                     Value{{"path", path}, {"active", true}}})}}),
              "null");
  }
  void agent_owns(const std::string& relative, const char* agent = "agent:scout") {
    // Writes the record straight into the registry, so the file need not exist on disk and no file
    // method has a say in it.
    registry_->with([&](resources::ResourceRegistry& registry) {
      registry.record(file_id(relative), ResourceKind::File, protocol::AgentId(agent));
    });
  }
  // Gives nullopt when nobody holds the file, which the tests tell apart from a file held by the
  // user ("actor:user").
  std::optional<std::string> owner_of(const std::string& relative) {
    return registry_
        ->with([&](resources::ResourceRegistry& registry) {
          return registry.owner(file_id(relative));
        })
        .transform([](const protocol::AgentId& owner) { return owner.str(); });
  }
  std::vector<resources::OwnershipRecord> records() {
    return registry_->with(
        [](resources::ResourceRegistry& registry) { return registry.ownership_snapshot(); });
  }
  std::string write(const std::string& path, const std::string& content) {
    return answer("fs/writeFile", Value{{"path", path}, {"content", content}});
  }

  // Declared first and so destroyed last: the folder outlives the method table and the stores that
  // work on it.
  tavolen::testing::TempDir temp_;
  std::shared_ptr<ResourceRegistry> registry_ =
      std::make_shared<ResourceRegistry>(resources::ResourceRegistry());
  std::shared_ptr<ui_context::UiContextStore> interface_context_ =
      std::make_shared<ui_context::UiContextStore>();
  server::MethodTable methods_;
};

TEST_F(UserOwnershipTest, SavingTheActiveEditorFileTakesItFromTheAgent) {
  agent_owns("notes/a.md");
  agent_owns("notes/b.md");
  show_in_editor("notes/a.md");
  // Showing a file an agent holds leaves it with the agent.
  EXPECT_EQ(owner_of("notes/a.md"), "agent:scout");

  // The write itself succeeds. Only the hand-off is missing, because the active editor is on a.md
  // and not on b.md.
  EXPECT_EQ(write("notes/b.md", "not the editor's file"), "null");
  EXPECT_EQ(owner_of("notes/b.md"), "agent:scout");
  // Pasted bytes (the Base64 form) carry no hand-off.
  EXPECT_EQ(answer("fs/writeFileBase64", Value{{"path", "notes/a.md"}, {"data", "cGFzdGVk"}}),
            "null");
  EXPECT_EQ(owner_of("notes/a.md"), "agent:scout");
  // The doubled slash spells the path differently from the editor's report, yet it has to be
  // recognised as the same file.
  EXPECT_EQ(write("notes//a.md", "the user's words"), "null");
  EXPECT_EQ(owner_of("notes/a.md"), "actor:user");
  // The group stays the creator's.
  EXPECT_EQ(records()[0],
            (resources::OwnershipRecord{file_id("notes/a.md").str(), protocol::AgentId::user(),
                                        "agent:scout/file"}));
  // The hand-off must not come at the cost of the write: the saved text, not the earlier pasted
  // bytes, is what the disk holds.
  EXPECT_EQ(tavolen::testing::read_file(vault() / "notes" / "a.md"), "the user's words");
}

TEST_F(UserOwnershipTest, AFailedWriteTakesNothing) {
  agent_owns("dir.md");
  // A folder standing at the file's path makes the write fail although the path is the active
  // editor's, which isolates the failure as the reason nothing is taken.
  fs::create_directories(vault() / "dir.md");
  show_in_editor("dir.md");
  // Checks only that the answer is some error; its code and wording are left open.
  EXPECT_NE(write("dir.md", "x"), "null");
  EXPECT_EQ(owner_of("dir.md"), "agent:scout");
}

TEST_F(UserOwnershipTest, SharedAgentManagedFilesStayWithTheAgents) {
  agent_owns(".tavolen/plans/plan.md");
  show_in_editor(".tavolen/plans/plan.md");
  // This is the active editor's file and the save succeeds, so the flag in the written content is
  // all that keeps the agent as owner.
  EXPECT_EQ(write(".tavolen/plans/plan.md", kAgentManaged), "null");
  EXPECT_EQ(owner_of(".tavolen/plans/plan.md"), "agent:scout");
  // Once the user's content drops the flag, the save is the user's.
  EXPECT_EQ(write(".tavolen/plans/plan.md", "---\nagent_managed: false\n---\n"), "null");
  EXPECT_EQ(owner_of(".tavolen/plans/plan.md"), "actor:user");
}

// The check takes only a path and a content, so nothing under "/v" has to exist. A row is shared
// when both halves hold: a ".tavolen" folder in the path and a YAML boolean true in the
// frontmatter. "True" passes as a boolean, while the quoted "true", yes and 1 do not.
TEST_F(UserOwnershipTest, WhatCountsAsASharedAgentManagedFile) {
  struct Case {
    const char* path;
    const char* content;
    bool shared;
  };
  const std::vector<Case> cases = {
      {"/v/.tavolen/plan.md", kAgentManaged, true},
      {"/v/.tavolen/deep/er/plan.md", "---\nagent_managed: True\n---\n", true},
      {"/v/notes/plan.md", kAgentManaged, false},  // not in a layout folder
      {"/v/.tavolen-old/plan.md", kAgentManaged, false},
      {"/v/.tavolen/plan.md", "agent_managed: true\n", false},  // no frontmatter
      {"/v/.tavolen/plan.md", "---\nagent_managed: \"true\"\n---\n", false},
      {"/v/.tavolen/plan.md", "---\nagent_managed: yes\n---\n", false},
      {"/v/.tavolen/plan.md", "---\nagent_managed: 1\n---\n", false},
      {"/v/.tavolen/plan.md", "---\n- agent_managed\n---\n", false},       // not a mapping
      {"/v/.tavolen/plan.md", "---\nagent_managed: [true\n---\n", false},  // broken YAML
      {"/v/.tavolen/plan.md", "---\ntitle: x\n---\n", false},
  };
  for (const auto& c : cases) {
    // The path and content are streamed into the message because all rows share this line, and a
    // failure would not otherwise show which row it was.
    EXPECT_EQ(UserOwnership::is_shared_agent_managed(c.path, c.content), c.shared)
        << c.path << " " << c.content;
  }
}

TEST_F(UserOwnershipTest, MovingTheEditorToAnotherFileHandsTheFirstBack) {
  // Nobody owns a.md at this point, so showing it is enough to claim it for the user, even though
  // no such file was ever written.
  show_in_editor("a.md");
  EXPECT_EQ(owner_of("a.md"), "actor:user");
  agent_owns("c.md");
  show_in_editor("b.md");
  // Handing back clears the owner altogether: a.md had no earlier holder, and none is made up for
  // it.
  EXPECT_EQ(owner_of("a.md"), std::nullopt);
  EXPECT_EQ(owner_of("b.md"), "actor:user");
  show_in_editor("c.md");  // an agent's file is not taken by showing it
  EXPECT_EQ(owner_of("b.md"), std::nullopt);
  EXPECT_EQ(owner_of("c.md"), "agent:scout");
  // An editor on a shared agent-managed file keeps nothing for the user.
  tavolen::testing::write_file(vault() / "d.md", "x");
  // Lets the user claim d.md first, so that its release by the next report can be observed.
  show_in_editor("d.md");
  fs::create_directories(vault() / ".tavolen");
  tavolen::testing::write_file(vault() / ".tavolen" / "shared.md", kAgentManaged);
  show_in_editor(".tavolen/shared.md");
  EXPECT_EQ(owner_of("d.md"), std::nullopt);
  EXPECT_EQ(owner_of(".tavolen/shared.md"), std::nullopt);
  // A path the guard refuses is no editor file either.
  show_in_editor("../outside.md");
  // a.md, b.md and d.md were each released, and a released file leaves no record behind, not even
  // one without an owner.
  EXPECT_EQ(records().size(), 1u);  // only the agent's c.md
}

TEST_F(UserOwnershipTest, ContextReportsMergeMemberByMember) {
  // The second report removes x by sending null for it. It does not mention terminals, and that
  // member survives.
  EXPECT_EQ(answer("ui_context/set", Value{{"terminals", Value::array()}, {"x", 1}}), "null");
  EXPECT_EQ(answer("ui_context/set", Value{{"x", nullptr}}), "null");
  // Were null stored as a value, x would still appear in this snapshot.
  EXPECT_EQ(interface_context_->snapshot_for(protocol::AgentId::supervisor()),
            Value::parse(R"({"terminals":[]})"));
  // Absent params change nothing.
  boost::asio::io_context context;
  // Spelled out here because answer() always passes a value, while this case needs the params to
  // be missing.
  auto future = boost::asio::co_spawn(context, methods_.call("ui_context/set", std::nullopt),
                                      boost::asio::use_future);
  context.run();
  EXPECT_EQ(future.get(), RequestResult(Value(nullptr)));
  EXPECT_EQ(interface_context_->snapshot_for(protocol::AgentId::supervisor()),
            Value::parse(R"({"terminals":[]})"));
}

}  // namespace
}  // namespace tavolen::core::places
