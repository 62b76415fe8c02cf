/*
 * Drives a WorkflowsManager over a scratch folder and checks both what it returns and the exact
 * files it leaves behind. Tests seed "workflow.md", "config.json" and "state.json" directly
 * through the fixture, call the manager, then compare raw text, folder listings or the parsed
 * state. Reading, writing, requesting a run and recording a run are covered, along with broken
 * files, slugs that are not one plain name, and two threads working on one workflow. The expected
 * strings fix the on-disk format byte for byte, so a change in layout or indentation shows up
 * here.
 */
#include "core/workflows/workflows_manager.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <optional>
#include <set>
#include <string>
#include <thread>
#include <utility>

#include "testing/temp_dir.h"
#include "testing/whole_file.h"

namespace tavolen::core::workflows {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;

class WorkflowsManagerTest : public ::testing::Test {
 protected:
  fs::path dir() const { return scratch_.path() / "workflows"; }

  void put(const std::string& slug, const std::string& file, const std::string& text) const {
    fs::create_directories(dir() / slug);
    testing::write_file(dir() / slug / file, text);
  }

  // A folder that cannot be opened gives an empty set, because the iterator is built with an error
  // code instead of throwing. An empty result therefore means either an empty folder or none.
  std::set<std::string> entries(const fs::path& folder) const {
    std::set<std::string> names;
    std::error_code error;
    for (const auto& entry : fs::directory_iterator(folder, error)) {
      names.insert(entry.path().filename().string());
    }
    return names;
  }

  WorkflowState state_of(const std::string& slug) const {
    auto state = WorkflowState::from_json_text(testing::read_file(dir() / slug / "state.json"));
    // A non-fatal check, since the ASSERT macros return void and cannot be used in a function with
    // a result. After a failed parse the caller goes on with a default state.
    EXPECT_TRUE(state.has_value()) << slug;
    return state ? *state : WorkflowState{};
  }

  // The workflow `slug` names as the manager reads it: nullopt when there is
  // none, and nullopt with a failure when the read fails.
  std::optional<Workflow> found(const std::string& slug) {
    auto got = manager_.get(slug);
    EXPECT_TRUE(got.has_value()) << slug << ": " << (got ? "" : got.error().to_string());
    return got ? std::move(*got) : std::nullopt;
  }

  // Must stay declared before `manager_`, whose initialiser calls dir() and so reads `scratch_`.
  // The reverse order of destruction also ends the manager before the folder object.
  testing::TempDir scratch_;
  WorkflowsManager manager_{dir()};
};

TEST_F(WorkflowsManagerTest, WriteThenGet) {
  const json trigger{{"kind", "cron"}, {"spec", "0 9 * * *"}};
  ASSERT_TRUE(manager_.write("digest", "Daily digest", "Sum up the inbox.", trigger));
  // The writer puts a blank line after the frontmatter and ends the body with a newline. Reading
  // gives the body back without that blank line but with the newline, as checked below.
  EXPECT_EQ(testing::read_file(dir() / "digest" / "workflow.md"),
            "---\nname: Daily digest\n---\n\nSum up the inbox.\n");
  EXPECT_EQ(testing::read_file(dir() / "digest" / "config.json"),
            "{\n  \"trigger\": {\n    \"kind\": \"cron\",\n    \"spec\": \"0 9 * * *\"\n  }\n}");
  const auto got = found("digest");
  if (!got) FAIL() << "digest was not found";
  const Workflow& workflow = *got;
  EXPECT_EQ(workflow.slug, "digest");
  EXPECT_EQ(workflow.meta, (WorkflowMeta{"Daily digest", std::nullopt}));
  EXPECT_EQ(workflow.body, "Sum up the inbox.\n");
  EXPECT_EQ(workflow.config.trigger, Trigger{Trigger::Cron{"0 9 * * *"}});
  // Nothing has written "state.json" yet, so the state read back is the default one.
  EXPECT_EQ(workflow.state, WorkflowState{});
  // Only the two files; no state, no temporaries.
  EXPECT_EQ(entries(dir() / "digest"), (std::set<std::string>{"workflow.md", "config.json"}));
}

TEST_F(WorkflowsManagerTest, WriteReplacesTheConfigurationWholeAndKeepsTheState) {
  // "parameters" and "browser_mode" are there to be lost: write() replaces the whole configuration
  // and does not merge the new trigger into the old keys.
  put("w", "config.json", R"({"trigger":{"kind":"once"},"parameters":{"a":1},"browser_mode":"x"})");
  put("w", "state.json", WorkflowState{5, 6, true, true}.to_pretty_json());
  ASSERT_TRUE(manager_.write("w", "W", "", json{{"kind", "manual"}}));
  EXPECT_EQ(testing::read_file(dir() / "w" / "config.json"),
            "{\n  \"trigger\": {\n    \"kind\": \"manual\"\n  }\n}");
  EXPECT_EQ(state_of("w"), (WorkflowState{5, 6, true, true}));
  // The trigger is written as given, unchecked.
  ASSERT_TRUE(manager_.write("w", "W", "", json("as text")));
  EXPECT_EQ(testing::read_file(dir() / "w" / "config.json"), "{\n  \"trigger\": \"as text\"\n}");
}

TEST_F(WorkflowsManagerTest, NamesThatWouldBreakTheFrontmatterReadBackAsWritten) {
  // Written bare, these would mean something else in YAML: "a: b" and "{a: 1}" are mappings, "-
  // item" is a list, "true" is a boolean, " #" starts a comment. The name with a line break would
  // add a description key, which the comparison with an absent description below would catch.
  for (const char* name : {"a: b", "x # not a comment", "one\ndescription: injected", "\"quoted\"",
                           "true", "- item", "", "  edge blanks  ", "---", "{a: 1}"}) {
    // Every round writes the same slug, so from the second name on this also replaces an existing
    // workflow.
    ASSERT_TRUE(manager_.write("w", name, "Body", json{{"kind", "manual"}})) << name;
    const auto got = found("w");
    if (!got) FAIL() << name;
    EXPECT_EQ(got->meta, (WorkflowMeta{name, std::nullopt})) << name;
    EXPECT_EQ(got->body, "Body\n") << name;
  }
}

TEST_F(WorkflowsManagerTest, GetReadsWhatTheFolderHolds) {
  // With no frontmatter the whole text is the body and the metadata stays at its default. With no
  // "config.json" the trigger comes out as manual.
  put("plain", "workflow.md", "No frontmatter.\n");
  put("full", "workflow.md", "---\nname: Full\ndescription: All of it\n---\nStep one\n");
  put("full", "config.json", R"({"trigger":{"kind":"event","topic":"inbox"}})");
  put("full", "state.json", WorkflowState{1, 2, false, true}.to_pretty_json());
  fs::create_directories(dir() / "empty");

  const auto plain = found("plain");
  if (!plain) FAIL() << "plain was not found";
  EXPECT_EQ(plain->meta, WorkflowMeta{});
  EXPECT_EQ(plain->body, "No frontmatter.\n");
  EXPECT_EQ(plain->config.trigger, Trigger{Trigger::Manual{}});

  const auto full = found("full");
  if (!full) FAIL() << "full was not found";
  EXPECT_EQ(full->meta, (WorkflowMeta{"Full", "All of it"}));
  EXPECT_EQ(full->body, "Step one\n");
  EXPECT_EQ(full->config.trigger, Trigger{Trigger::Event{"inbox"}});
  EXPECT_EQ(full->state, (WorkflowState{1, 2, false, true}));

  // A folder without "workflow.md" and a folder that does not exist give the same answer: a
  // successful call holding no workflow, not an error.
  for (const char* missing : {"empty", "absent"}) {
    const auto none = manager_.get(missing);
    ASSERT_TRUE(none.has_value()) << missing;
    EXPECT_FALSE(none->has_value()) << missing;
  }
}

TEST_F(WorkflowsManagerTest, BrokenFilesAreErrorsOfTheirKind) {
  // `starts` is a prefix the error text must have. The empty prefix matches every text, so the
  // JSON cases check the kind alone.
  const struct {
    const char* file;
    const char* text;
    Error::Kind kind;
    const char* starts;
  } cases[] = {
      {"workflow.md", "---\n\n---\nBody\n", Error::Kind::Internal, "w workflow.md: "},
      {"workflow.md", "---\n# only a comment\n---\nBody\n", Error::Kind::Internal,
       "w workflow.md: "},
      {"workflow.md", "---\nname: a\n...\nname: b\n---\nBody\n", Error::Kind::Internal,
       "w workflow.md: the text holds more than one YAML document"},
      {"workflow.md", "---\nname: [a]\n---\nBody\n", Error::Kind::Internal, "w workflow.md: "},
      {"config.json", "{\"trigger\":{\"kind\":\"cron\"}}", Error::Kind::Serde, ""},
      {"config.json", "not json", Error::Kind::Serde, ""},
      {"state.json", "[]", Error::Kind::Serde, ""},
  };
  for (const auto& c : cases) {
    // Starts each case from nothing, so that the broken file of the case before cannot cause this
    // one's error.
    fs::remove_all(dir());
    put("w", "workflow.md", "---\nname: W\n---\nBody\n");
    // Comes after the good "workflow.md" on purpose: a case for that file overwrites it, while the
    // other cases keep it and break only the file beside it.
    put("w", c.file, c.text);
    const auto got = manager_.get("w");
    ASSERT_FALSE(got.has_value()) << c.file << ": " << c.text;
    EXPECT_EQ(got.error().kind(), c.kind) << c.text;
    EXPECT_TRUE(got.error().own_text().starts_with(c.starts)) << got.error().own_text();
    // Nothing is repaired and no state is recorded.
    const auto before = testing::read_file(dir() / "w" / c.file);
    EXPECT_FALSE(manager_.mark_run("w", 1).has_value()) << c.text;
    EXPECT_FALSE(manager_.request_run("w").has_value()) << c.text;
    EXPECT_EQ(testing::read_file(dir() / "w" / c.file), before);
    // The "state.json" case put that file there itself, so its absence can be checked only for the
    // others. The string_view makes this a comparison of text and not of pointers.
    if (std::string_view(c.file) != "state.json") {
      EXPECT_FALSE(fs::exists(dir() / "w" / "state.json")) << c.text;
    }
  }
}

TEST_F(WorkflowsManagerTest, RequestRunMarksTheStateOnly) {
  put("w", "workflow.md", "---\nname: W\n---\nBody\n");
  // There is no "state.json" yet, so the request creates one in which all fields but the request
  // itself are null.
  ASSERT_TRUE(manager_.request_run("w"));
  EXPECT_EQ(testing::read_file(dir() / "w" / "state.json"),
            "{\n  \"last_run_at\": null,\n  \"next_run_at\": null,\n  \"enabled\": null,\n"
            "  \"run_requested\": true\n}");
  // With every field set, the request may change only the last one: {7, 8, false, false} becomes
  // {7, 8, false, true}. The workflow stays disabled.
  put("w", "state.json", WorkflowState{7, 8, false, false}.to_pretty_json());
  ASSERT_TRUE(manager_.request_run("w"));
  EXPECT_EQ(state_of("w"), (WorkflowState{7, 8, false, true}));

  const auto missing = manager_.request_run("nope");
  ASSERT_FALSE(missing.has_value());
  EXPECT_EQ(missing.error().kind(), Error::Kind::NotFound);
  EXPECT_EQ(missing.error().own_text(), "workflow `nope`");
  // A refused request must not leave a folder behind, unlike mark_run(), which creates one for an
  // unknown slug.
  EXPECT_FALSE(fs::exists(dir() / "nope"));
}

TEST_F(WorkflowsManagerTest, MarkRunRecordsTheRunAndTheNextFireTime) {
  const std::int64_t now = 1'773'136'950'250;  // 2026-03-10 10:02:30.250 UTC
  // 149'750 ms after `now`, which is 10:05:00.000 UTC, the first whole five-minute mark after
  // 10:02:30.250.
  const std::int64_t five_past = 1'773'137'100'000;
  const struct {
    const char* slug;
    const char* config;  // none: no "config.json"
    std::optional<std::int64_t> next;
  } cases[] = {
      {"cron", R"({"trigger":{"kind":"cron","spec":"*/5 * * * *"}})", five_past},
      {"malformed", R"({"trigger":{"kind":"cron","spec":"every day"}})", std::nullopt},
      {"once", R"({"trigger":{"kind":"once"}})", now},
      {"event", R"({"trigger":{"kind":"event","topic":"t"}})", std::nullopt},
      {"manual", nullptr, std::nullopt},
  };
  for (const auto& c : cases) {
    put(c.slug, "workflow.md", "Body");
    if (c.config) put(c.slug, "config.json", c.config);
    // The seed differs from the outcome wherever mark_run() should act: 1 becomes `now`, 99
    // becomes the case's next time and the pending request is cleared. The enabled flag must
    // survive as true.
    put(c.slug, "state.json", WorkflowState{1, 99, true, true}.to_pretty_json());
    ASSERT_TRUE(manager_.mark_run(c.slug, now)) << c.slug;
    EXPECT_EQ(state_of(c.slug), (WorkflowState{now, c.next, true, false})) << c.slug;
  }
  // Without "workflow.md" the run is still recorded, the next time kept.
  fs::create_directories(dir() / "gone");
  testing::write_file(dir() / "gone" / "state.json",
                      WorkflowState{1, 99, std::nullopt, true}.to_pretty_json());
  ASSERT_TRUE(manager_.mark_run("gone", now));
  EXPECT_EQ(state_of("gone"), (WorkflowState{now, 99, std::nullopt, false}));
  // Here not even the folder exists. Recording the run creates it with "state.json" alone, and as
  // there is no earlier state the next time stays empty.
  ASSERT_TRUE(manager_.mark_run("never", now));
  EXPECT_EQ(entries(dir() / "never"), std::set<std::string>{"state.json"});
  EXPECT_EQ(state_of("never"), (WorkflowState{now, std::nullopt, std::nullopt, false}));
}

TEST_F(WorkflowsManagerTest, SlugsMustBeOnePlainComponent) {
  put("w", "workflow.md", "Body");
  // Bait for the slug "..", which joined to the workflows folder would name this very file. A
  // manager that followed it would find a workflow here or overwrite the text.
  testing::write_file(scratch_.path() / "workflow.md", "outside");
  const auto before = entries(scratch_.path());
  for (const std::string& slug :
       {std::string(), std::string("."), std::string(".."), std::string("a/b"), std::string("../x"),
        std::string("w/"), std::string("/etc"), std::string("a\0b", 3)}) {
    const std::string shown = "slug '" + slug + "'";
    const auto got = manager_.get(slug);
    const auto wrote = manager_.write(slug, "N", "B", json{{"kind", "manual"}});
    const auto requested = manager_.request_run(slug);
    const auto marked = manager_.mark_run(slug, 1);
    for (const Error* error :
         {got ? nullptr : &got.error(), wrote ? nullptr : &wrote.error(),
          requested ? nullptr : &requested.error(), marked ? nullptr : &marked.error()}) {
      ASSERT_NE(error, nullptr) << shown;
      EXPECT_EQ(error->kind(), Error::Kind::InvalidParams) << shown;
      EXPECT_EQ(error->own_text(), "workflow slug is not a single path component: " + slug);
    }
  }
  // The listings show names only, so the content of the outer file is compared separately at the
  // end.
  EXPECT_EQ(entries(scratch_.path()), before);
  EXPECT_EQ(entries(dir()), std::set<std::string>{"w"});
  EXPECT_EQ(entries(dir() / "w"), std::set<std::string>{"workflow.md"});
  EXPECT_EQ(testing::read_file(scratch_.path() / "workflow.md"), "outside");
}

// Requests and recorded runs of one workflow from two threads: each
// read-change-write of "state.json" sees the other's last one, so neither
// loses an update (the last run's time survives every request).
TEST_F(WorkflowsManagerTest, RequestsAndRunsOfOneWorkflowAreSerialised) {
  put("w", "workflow.md", "Body");
  constexpr int kRounds = 150;
  std::thread requests([&] {
    for (int i = 0; i < kRounds; ++i) EXPECT_TRUE(manager_.request_run("w"));
  });
  for (int i = 1; i <= kRounds; ++i) ASSERT_TRUE(manager_.mark_run("w", i));
  requests.join();
  // The last mark stores 150. A request that had read an earlier state and written it back
  // afterwards would leave a smaller number here.
  EXPECT_EQ(state_of("w").last_run_at, kRounds);
  // Whether the last request or the last run came second depends on timing, so the request flag is
  // unknown at this point. One more request after the join makes the whole state predictable.
  ASSERT_TRUE(manager_.request_run("w"));
  EXPECT_EQ(state_of("w"), (WorkflowState{kRounds, std::nullopt, std::nullopt, true}));
}

}  // namespace
}  // namespace tavolen::core::workflows
