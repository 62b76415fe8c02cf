/*
 * Exercises CredentialStore against real files in a temporary directory, with environment
 * variables supplied as a map. Stores are loaded through the fixture, changed with set or clear,
 * and then compared both in memory and in the bytes or JSON left on disk. Besides the plain cases,
 * the tests cover the agreement of memory and file after failures, the survival of other
 * providers' members, and concurrent writers in threads and in separate processes.
 */
#include "core/credentials/credential_store.h"

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <functional>
#include <map>
#include <thread>

#include "core/credentials/credentials_file.h"
#include "testing/fixed_env.h"
#include "testing/temp_dir.h"
#include "testing/whole_file.h"

namespace tavolen::core::credentials {
namespace {

namespace fs = std::filesystem;
using tavolen::testing::fixed_env;
using tavolen::testing::read_file;
using tavolen::testing::TempDir;
using tavolen::testing::write_file;

class CredentialStoreTest : public ::testing::Test {
 protected:
  // The "vault" directory does not exist until store_file or a save creates it, so tests that skip
  // store_file also cover the first save on a fresh directory.
  fs::path file() const { return dir_.path() / "vault" / "credentials.json"; }
  CredentialStore::FileLocator locator() const {
    // The path is captured by value, so a store's locator does not refer back to the fixture.
    return [path = file()] { return path; };
  }
  // With the default empty environment the key can come only from the file.
  std::shared_ptr<CredentialStore> load(const std::string& config_key, const std::string& var,
                                        std::map<std::string, std::string> env = {}) {
    return CredentialStore::load(config_key, var, fixed_env(std::move(env)), locator());
  }
  void store_file(const std::string& text) {
    fs::create_directories(file().parent_path());
    write_file(file(), text);
  }

  TempDir dir_;
};

TEST_F(CredentialStoreTest, LoadsFromTheEnvironmentFirstThenFromTheFile) {
  struct Case {
    const char* name;
    std::map<std::string, std::string> env;
    const char* file;  // nullptr: no file
    std::string key;
    bool from_env;
  };
  // An environment value that is blank or not UTF-8 counts as absent and falls through to the
  // file. A member of the wrong type, a corrupt file and a missing file all load as "no key"
  // without an error.
  const Case cases[] = {
      {"env trimmed of unicode space",
       {{"ANTHROPIC_API_KEY", "\u2003 sk-env\n"}},
       R"({"anthropic_api_key":"sk-file"})",
       "sk-env",
       true},
      {"env of spaces only",
       {{"ANTHROPIC_API_KEY", "  \t"}},
       R"({"anthropic_api_key":" sk-file "})",
       "sk-file",
       false},
      {"env not utf-8",
       {{"ANTHROPIC_API_KEY", "sk-\xff"}},
       R"({"anthropic_api_key":"sk-file"})",
       "sk-file",
       false},
      {"member not a string", {}, R"({"anthropic_api_key":42})", "", false},
      {"corrupt file", {}, "{\"anthropic_api_key\":", "", false},
      {"no file", {}, nullptr, "", false},
  };
  for (const auto& c : cases) {
    // Clears what the previous case wrote; otherwise the "no file" case would find an old file.
    fs::remove_all(file().parent_path());
    if (c.file) store_file(c.file);
    auto store = load("anthropic_api_key", "ANTHROPIC_API_KEY", c.env);
    EXPECT_EQ(store->get(), c.key) << c.name;
    EXPECT_EQ(store->is_set(), !c.key.empty()) << c.name;
    EXPECT_EQ(store->from_env(), c.from_env) << c.name;
  }
}

TEST(GeminiKeyVariable, PrefersANonEmptyGeminiVariableThenGoogle) {
  struct Case {
    std::map<std::string, std::string> env;
    std::string expected;
  };
  // Only an empty value is passed over, not a blank one: " " still selects GEMINI_API_KEY. Loading
  // would then trim it to nothing and turn to the file, without trying GOOGLE_API_KEY.
  const Case cases[] = {
      {{{"GEMINI_API_KEY", "g"}, {"GOOGLE_API_KEY", "o"}}, "GEMINI_API_KEY"},
      {{{"GEMINI_API_KEY", ""}, {"GOOGLE_API_KEY", "o"}}, "GOOGLE_API_KEY"},
      {{{"GEMINI_API_KEY", " "}, {"GOOGLE_API_KEY", "o"}}, "GEMINI_API_KEY"},
      {{{"GOOGLE_API_KEY", ""}}, "GEMINI_API_KEY"},
      {{}, "GEMINI_API_KEY"},
  };
  for (const auto& c : cases) EXPECT_EQ(gemini_key_variable(fixed_env(c.env)), c.expected);
}

TEST_F(CredentialStoreTest, GeminiTakesTheGoogleKeyWhenTheGeminiVariableIsEmpty) {
  const std::map<std::string, std::string> env = {{"GEMINI_API_KEY", ""},
                                                  {"GOOGLE_API_KEY", " g-key "}};
  // The chosen variable name feeds the load, so the Google value ends up in the store kept under
  // "gemini_api_key".
  auto store = load("gemini_api_key", gemini_key_variable(fixed_env(env)), env);
  EXPECT_EQ(store->get(), "g-key");
  EXPECT_TRUE(store->from_env());
}

TEST_F(CredentialStoreTest, SetStoresTheKeyUnchangedAndKeepsForeignMembers) {
  store_file(R"({"zz_unknown":{"x":1},"openai_api_key":"sk-o"})");
  auto store = load("anthropic_api_key", "ANTHROPIC_API_KEY", {{"ANTHROPIC_API_KEY", "sk-env"}});

  ASSERT_TRUE(store->set(" sk-new ").has_value());

  EXPECT_EQ(store->get(), " sk-new ");
  EXPECT_TRUE(store->from_env()) << "the source does not change on set";
  // Members come out sorted by name because nlohmann::json keeps objects in an ordered map; the
  // order in the original text is not preserved.
  EXPECT_EQ(read_file(file()),
            R"({"anthropic_api_key":" sk-new ","openai_api_key":"sk-o","zz_unknown":{"x":1}})");
  // This second store has no environment value, so it shows what the file alone gives.
  EXPECT_EQ(load("anthropic_api_key", "ANTHROPIC_API_KEY")->get(), "sk-new")
      << "the next start trims";
}

// Setting "" is not the same as clear(): the member stays in the file with an empty value, where
// clear() would remove it.
TEST_F(CredentialStoreTest, SetOfAnEmptyKeyLeavesNoKeyButWritesTheMember) {
  auto store = load("openai_api_key", "OPENAI_API_KEY");
  ASSERT_TRUE(store->set("").has_value());
  EXPECT_FALSE(store->is_set());
  EXPECT_EQ(read_file(file()), R"({"openai_api_key":""})");
}

TEST_F(CredentialStoreTest, AFailedSaveKeepsTheKeyTheFileHolds) {
  struct Case {
    const char* name;
    std::function<void()> break_the_file;  // after the store has loaded "sk-old"
    std::string error_start;
  };
  // Each case makes a different step of set() fail: the directory, the lock file beside the
  // credentials file, then the read before the update. The last one shows that damage which load()
  // takes as "no key" is an error when saving.
  const Case cases[] = {
      {"directory is a file",
       [&] {
         fs::remove_all(file().parent_path());
         write_file(file().parent_path(), "a file where the directory should be");
       },
       "credentials dir: Not a directory (os error 20)"},
      {"lock file cannot be created", [&] { fs::create_directories(file().string() + ".lock"); },
       "lock credentials: Is a directory (os error 21)"},
      {"file damaged since the start", [&] { write_file(file(), R"({"anthropic_api_key":)"); },
       "read credentials: "},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Undoes the previous case, whether it left a plain file named "vault" or a directory in the
    // lock file's place.
    fs::remove_all(dir_.path() / "vault");
    store_file(R"({"anthropic_api_key":"sk-old"})");
    auto store = load("anthropic_api_key", "ANTHROPIC_API_KEY");
    ASSERT_EQ(store->get(), "sk-old");
    c.break_the_file();

    auto result = store->set("sk-new");

    ASSERT_FALSE(result.has_value());
    EXPECT_TRUE(result.error().to_string().starts_with(c.error_start))
        << result.error().to_string();
    EXPECT_EQ(store->get(), "sk-old") << "memory must not hold a key the file does not";
  }
}

TEST_F(CredentialStoreTest, ClearRemovesTheMemberAndTheFileWithTheLastMember) {
  store_file(R"({"anthropic_api_key":"sk-a","openai_api_key":"sk-o"})");
  // Both stores are loaded before either changes the file. Clearing one must reread the file and
  // erase only its own member, so "sk-o" survives.
  auto anthropic = load("anthropic_api_key", "ANTHROPIC_API_KEY");
  auto openai = load("openai_api_key", "OPENAI_API_KEY");

  ASSERT_TRUE(anthropic->clear().has_value());
  EXPECT_FALSE(anthropic->is_set());
  EXPECT_EQ(read_file(file()), R"({"openai_api_key":"sk-o"})");

  ASSERT_TRUE(openai->clear().has_value());
  EXPECT_FALSE(fs::exists(file()));

  EXPECT_TRUE(openai->clear().has_value()) << "no file is no failure";
}

TEST_F(CredentialStoreTest, ClearReportsAFileThatCannotBeRemoved) {
  store_file(R"({"anthropic_api_key":"sk-a"})");
  auto store = load("anthropic_api_key", "ANTHROPIC_API_KEY");
  fs::remove(file());
  // A non-empty directory now stands where the file was. The error comes from reading it, before
  // any removal is tried, and memory is emptied all the same.
  fs::create_directories(file() / "blocker");

  auto result = store->clear();

  ASSERT_FALSE(result.has_value());
  EXPECT_EQ(result.error().to_string(), "read credentials: Is a directory (os error 21)");
  EXPECT_FALSE(store->is_set());
}

TEST_F(CredentialStoreTest, AFileThatCannotBeReadIsNeverWrittenOver) {
  // The first text has a trailing comma, which is not valid JSON; the second is well-formed apart
  // from a byte pair that is not valid UTF-8. Both set and clear must refuse them, since rewriting
  // would lose the other providers' keys.
  for (const std::string damaged : {R"({"openai_api_key":"sk-o","gemini_api_key":"sk-g",})",
                                    "{\"openai_api_key\":\"sk-o\",\"x\":\"\xC0\xAF\"}"}) {
    store_file(damaged);
    auto store = load("anthropic_api_key", "ANTHROPIC_API_KEY");

    auto set = store->set("sk-a");
    ASSERT_FALSE(set.has_value());
    EXPECT_TRUE(set.error().to_string().starts_with("read credentials: "))
        << set.error().to_string();
    auto cleared = store->clear();
    ASSERT_FALSE(cleared.has_value());
    EXPECT_EQ(read_file(file()), damaged) << "the other keys are still there to be mended";
  }
}

TEST_F(CredentialStoreTest, SetsFromSeveralProcessesKeepEveryMember) {
  constexpr int kProcesses = 4;
  constexpr int kRounds = 25;
  fs::create_directories(file().parent_path());
  std::vector<pid_t> children;
  for (int p = 0; p < kProcesses; ++p) {
    // Each child has its own copy of the in-process mutex, so only the lock file can keep the
    // read-modify-write cycles apart. Without it, one child could write back an object lacking
    // another's member.
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    // The child must end with _exit: returning would run the rest of the test and the fixture's
    // cleanup, deleting the directory the other processes still use.
    if (child == 0) {
      auto store = load("key_" + std::to_string(p), "UNSET_VARIABLE");
      bool ok = true;
      for (int round = 0; round < kRounds; ++round) {
        // The call stands before "&& ok" so that later rounds still run after a failure.
        ok = store->set("v" + std::to_string(round)).has_value() && ok;
      }
      ::_exit(ok ? 0 : 1);
    }
    children.push_back(child);
  }
  for (const pid_t child : children) {
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    // WEXITSTATUS has a meaning only after a normal exit, so WIFEXITED is tested first; a child
    // killed by a signal fails too.
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  }
  nlohmann::json expected = nlohmann::json::object();
  // Rounds run from 0 to 24, so the last value each child writes is "v24".
  for (int p = 0; p < kProcesses; ++p) expected["key_" + std::to_string(p)] = "v24";
  EXPECT_EQ(read_credentials_map(file()), expected);
}

TEST_F(CredentialStoreTest, ConcurrentSetsOnTwoStoresKeepBothMembers) {
  auto anthropic = load("anthropic_api_key", "ANTHROPIC_API_KEY");
  auto openai = load("openai_api_key", "OPENAI_API_KEY");
  for (int round = 0; round < 20; ++round) {
    // Starting each round without a file means a lost update shows up as a missing member, not as
    // a value left from the round before. Both threads have been joined by then, so nothing is
    // writing.
    fs::remove_all(file().parent_path());
    std::thread a([&] { EXPECT_TRUE(anthropic->set("a" + std::to_string(round)).has_value()); });
    std::thread b([&] { EXPECT_TRUE(openai->set("o" + std::to_string(round)).has_value()); });
    a.join();
    b.join();
    const auto stored = read_credentials_map(file());
    ASSERT_EQ(stored, nlohmann::json({{"anthropic_api_key", "a" + std::to_string(round)},
                                      {"openai_api_key", "o" + std::to_string(round)}}))
        << "round " << round;
  }
}

}  // namespace
}  // namespace tavolen::core::credentials
