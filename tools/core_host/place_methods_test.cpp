// Spaces, projects and the export through the headless host.

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "jsonrpc/json_writer.h"
#include "testing/temp_dir.h"
#include "testing/whole_file.h"
#include "tools/core_host/host_exchanges.h"

namespace tavolen::tools {
namespace {

// Writes the file, making its missing folders first.
namespace fs = std::filesystem;
using jsonrpc::Value;
using tavolen::testing::read_file;
using tavolen::testing::TempDir;

class PlaceMethodsTest : public ::testing::Test {
 protected:
  fs::path data_dir() const { return temp_.path() / "data"; }
  fs::path vault() const { return data_dir() / "vault"; }
  HostReplies exchange(const std::vector<Exchange>& exchanges) {
    return expect_exchanges(exchanges, data_dir(), temp_.path());
  }
  HostReplies send(
      const std::vector<std::pair<std::string, std::optional<std::string>>>& requests) {
    return send_to_host(requests, data_dir(), temp_.path());
  }
  TempDir temp_;
};

TEST_F(PlaceMethodsTest, RequiredParamsAreReadInTheirOrder) {
  exchange({
      {"spaces/create", "{}", invalid_text("missing `name`")},
      {"spaces/create", R"({"name":5})", invalid_text("missing `name`")},
      {"spaces/import", R"({"name":"x"})", invalid_text("missing `path`")},
      {"spaces/delete", "{}", invalid_text("missing `slug`")},
      {"spaces/rename", R"({"slug":"s"})", invalid_text("missing `name`")},
      {"spaces/activate", "{}", invalid_text("missing `slug`")},
      {"spaces/archive", "{}", invalid_text("missing `slug`")},
      {"spaces/restore", "{}", invalid_text("missing `slug`")},
      {"projects/list", "{}", invalid_text("missing `space`")},
      {"projects/create", R"({"space":"s"})", invalid_text("missing `name`")},
      {"projects/delete", R"({"space":"s"})", invalid_text("missing `slug`")},
      {"projects/rename", R"({"space":"s","slug":"p"})", invalid_text("missing `name`")},
      {"projects/archive", R"({"slug":"p"})", invalid_text("missing `space`")},
      {"projects/restore", R"({"space":"s"})", invalid_text("missing `slug`")},
      {"projects/promote", R"({"space":"s","slug":"p"})", invalid_text("missing `paths`")},
      {"projects/promote", R"({"space":"s","slug":"p","paths":"a.md"})",
       invalid_text("missing `paths`")},
      {"projects/candidates", R"({"space":"s"})", invalid_text("missing `slug`")},
      // a project that does not exist is renamed without complaint
      {"projects/rename", R"({"space":"s","slug":"p","name":"n"})", "null"},
  });
}

TEST_F(PlaceMethodsTest, SpacesAreMadeListedActivatedArchivedAndRestored) {
  const fs::path external = temp_.path() / "external" / "Field Work";
  const fs::path existing = temp_.path() / "My Folder";
  put_file(existing / "readme.md", "mine");
  exchange({
      {"spaces/create", R"({"name":"Client Work"})", R"({"slug":"client-work"})"},
      {"spaces/create", R"({"name":"Other","slug":"Odd Slug","path":""})",
       R"({"slug":"odd-slug"})"},
      {"spaces/create",
       json(Value{{"name", "Field"}, {"slug", "field-notes"}, {"path", external.string()}}),
       R"({"slug":"field-notes"})"},
      {"spaces/import", json(Value{{"path", existing.string()}, {"name", "Shown Name"}}),
       R"({"slug":"my-folder"})"},
      {"spaces/activate", R"({"slug":"client-work"})",
       R"({"name":"Client Work","slug":"client-work"})"},
      {"spaces/rename", R"({"slug":"odd-slug","name":"Renamed"})", "null"},
      {"spaces/archive", R"({"slug":"odd-slug"})", "null"},
      {"spaces/activate", R"({"slug":"odd-slug"})",
       invalid_text("cannot activate an archived space: odd-slug")},
      {"spaces/activate", R"({"slug":"nope"})", invalid_text("space not found: nope")},
  });
  EXPECT_TRUE(fs::is_directory(vault() / "spaces" / "client-work"));
  EXPECT_TRUE(fs::is_directory(external / ".tavolen"));
  EXPECT_EQ(read_file(existing / "readme.md"), "mine");

  // A restart keeps the spaces, their state and the active one.
  const auto replies = send({{"spaces/list", std::nullopt}});
  std::map<std::string, Value> by_slug;
  const auto listed = replies.value(1)["items"];
  for (const auto& item : listed) by_slug[item["slug"].get<std::string>()] = item;
  ASSERT_EQ(by_slug.size(), 4u) << replies.by_id.at(1);
  EXPECT_EQ(by_slug["client-work"]["active"], true);
  EXPECT_EQ(by_slug["client-work"]["origin"], "vault_managed");
  EXPECT_EQ(by_slug["client-work"]["rootExists"], true);
  EXPECT_EQ(by_slug["client-work"]["status"], "active");
  EXPECT_EQ(by_slug["odd-slug"]["status"], "archived");
  EXPECT_EQ(by_slug["odd-slug"]["name"], "Renamed");
  EXPECT_EQ(by_slug["field-notes"]["origin"], "external_created");
  EXPECT_EQ(by_slug["field-notes"]["path"], external.string());
  EXPECT_EQ(by_slug["my-folder"]["origin"], "imported_in_place");
  EXPECT_EQ(by_slug["my-folder"]["name"], "Shown Name");
  for (const char* member : {"icon", "theme", "flavors", "goal"}) {
    EXPECT_TRUE(by_slug["client-work"].contains(member)) << member;
  }

  exchange({
      {"spaces/restore", R"({"slug":"odd-slug"})", "null"},
      {"spaces/activate", R"({"slug":"odd-slug"})", R"({"name":"Renamed","slug":"odd-slug"})"},
      {"spaces/delete", R"({"slug":"client-work"})", "null"},
  });
  const auto after = send({{"spaces/list", std::nullopt}});
  std::vector<std::string> slugs;
  const auto remaining = after.value(1)["items"];
  for (const auto& item : remaining) slugs.push_back(item["slug"].get<std::string>());
  EXPECT_EQ(std::count(slugs.begin(), slugs.end(), "client-work"), 0);
  EXPECT_EQ(std::count(slugs.begin(), slugs.end(), "odd-slug"), 1);
}

TEST_F(PlaceMethodsTest, ProjectsLiveInASpaceAndPromoteIntoIt) {
  exchange({
      {"spaces/create", R"({"name":"Lab"})", R"({"slug":"lab"})"},
      {"projects/create", R"({"space":"lab","name":"Plan"})", R"({"slug":"plan","space":"lab"})"},
      {"projects/create", R"({"space":"lab","name":"Plan"})", R"({"slug":"plan-2","space":"lab"})"},
      {"projects/rename", R"({"space":"lab","slug":"plan-2","name":"Second"})", "null"},
      {"projects/archive", R"({"space":"lab","slug":"plan-2"})", "null"},
  });
  const fs::path project = vault() / "spaces" / "lab" / "projects" / "plan";
  ASSERT_TRUE(fs::is_directory(project));
  put_file(project / "draft.md", "# Draft\n");
  put_file(project / "data" / "table.csv", "a,b\n");

  const auto listed = send({{"projects/list", R"({"space":"lab"})"},
                            {"projects/candidates", R"({"space":"lab","slug":"plan"})"}});
  const auto items = listed.value(1)["items"];
  ASSERT_EQ(items.size(), 2u) << listed.by_id.at(1);
  EXPECT_EQ(items[0]["slug"], "plan");
  EXPECT_EQ(items[0]["status"], "active");
  EXPECT_EQ(items[0]["origin"], "user_created");
  EXPECT_EQ(items[0]["rootExists"], true);
  EXPECT_EQ(items[0]["path"], project.string());
  EXPECT_EQ(items[1]["slug"], "plan-2");
  EXPECT_EQ(items[1]["name"], "Second");
  EXPECT_EQ(items[1]["status"], "archived");
  const auto candidates = listed.value(2)["items"];
  ASSERT_EQ(candidates.size(), 2u) << listed.by_id.at(2);
  EXPECT_EQ(candidates[0]["path"], "data");
  EXPECT_EQ(candidates[0]["kind"], "dir");
  EXPECT_EQ(candidates[0]["size"], 4);
  EXPECT_EQ(candidates[1]["path"], "draft.md");
  EXPECT_EQ(candidates[1]["kind"], "file");
  EXPECT_TRUE(candidates[1]["modifiedAt"].is_number_integer());

  const auto promoted = send(
      {{"projects/promote", R"({"space":"lab","slug":"plan","paths":["draft.md",7,"missing.md"]})"},
       {"projects/restore", R"({"space":"lab","slug":"plan-2"})"},
       {"projects/delete", R"({"space":"lab","slug":"plan-2"})"},
       {"projects/list", R"({"space":"lab"})"}});
  const auto report = promoted.value(1);
  EXPECT_EQ(report["moved"], Value::parse(R"(["draft.md"])")) << promoted.by_id.at(1);
  ASSERT_EQ(report["skipped"].size(), 1u) << promoted.by_id.at(1);
  EXPECT_EQ(report["skipped"][0]["path"], "missing.md");
  EXPECT_FALSE(fs::exists(project / "draft.md"));
  EXPECT_EQ(promoted.value(2), Value(nullptr));
  EXPECT_EQ(promoted.value(3), Value(nullptr));
  EXPECT_EQ(promoted.value(4)["items"].size(), 1u);
}

TEST_F(PlaceMethodsTest, ExportWritesAnArchiveOrAFolderBesideTheDataDirectory) {
  keep_root_files(data_dir());
  exchange({{"fs/writeFile", R"({"path":"notes/a.md","content":"alpha"})", "null"}});
  const fs::path archive = temp_.path() / "tavolen-export.tar.gz";
  const fs::path folder = temp_.path() / "tavolen-export";
  const fs::path chosen = temp_.path() / "chosen" / "copy";
  exchange({
      {"export/create", R"({"format":"archive"})",
       json(Value{{"dest", archive.string()}, {"format", "archive"}})},
      {"export/create", R"({"format":"Archive","vaultOnly":"true"})",
       json(Value{{"dest", folder.string()}, {"written", Value::array({"vault", "tavolen.db"})}})},
      {"export/create", json(Value{{"vaultOnly", true}, {"dest", chosen.string()}}),
       json(Value{{"dest", chosen.string()}, {"written", Value::array({"vault"})}})},
  });
  EXPECT_GT(fs::file_size(archive), 0u);
  EXPECT_EQ(read_file(folder / "vault" / "notes" / "a.md"), "alpha");
  EXPECT_GT(fs::file_size(folder / "tavolen.db"), 0u);
  EXPECT_EQ(read_file(chosen / "vault" / "notes" / "a.md"), "alpha");
  EXPECT_FALSE(fs::exists(chosen / "tavolen.db"));
}

}  // namespace
}  // namespace tavolen::tools
