/*
 * Checks temporary_name_for and temporary_name_owner against each other, then gives the parser
 * handwritten names that each bend the expected shape in some way.
 */
#include "base/temporary_name.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <string>

namespace tavolen::base {
namespace {

TEST(TemporaryName, AFreshNameIsReadBackAsThisProcesssOwn) {
  const std::string first = temporary_name_for("notes.md");
  const std::string second = temporary_name_for("notes.md");
  // The process-wide counter differs between the two calls, whatever the random numbers are.
  EXPECT_NE(first, second);
  EXPECT_TRUE(first.starts_with(".notes.md.tmp-" + std::to_string(::getpid()) + "-")) << first;
  EXPECT_EQ(temporary_name_owner(first), ::getpid());
  // A long target name lends only its start, and the name is still ours.
  const std::string long_name = temporary_name_for(std::string(250, 'x'));
  // The dot, 100 borrowed bytes and ".tmp-" make 106; three numbers of up to ten digits and two
  // dashes add at most 32, giving 138.
  EXPECT_LT(long_name.size(), 150u);
  EXPECT_EQ(temporary_name_owner(long_name), ::getpid());
}

TEST(TemporaryName, OnlyTheExactShapeNamesAnOwner) {
  const struct {
    const char* name;
    std::optional<pid_t> owner;
  } cases[] = {
      {".notes.md.tmp-4242-7-901234", 4242},
      {".a.tmp-1-0-0", 1},
      {".notes.md.tmp-4242-7-901234.bak", std::nullopt},
      {"notes.md.tmp-4242-7-901234", std::nullopt},  // not hidden
      {".tmp-4242-7-901234", std::nullopt},          // no target name
      {".notes.md.tmp-4242-7-", std::nullopt},
      {".notes.md.tmp-4242-901234", std::nullopt},
      {".notes.md.tmp-x-7-901234", std::nullopt},
      {".notes.md.tmp-0-7-901234", std::nullopt},
      {".notes.md.tmp-99999999999999999999-7-1", std::nullopt},
      {".notes.md.temp-4242-7-901234", std::nullopt},
      {".notes.md.tmp-abc", std::nullopt},
      {"", std::nullopt},
      {".", std::nullopt},
  };
  // Parsing runs from the end, so with one number missing 4242 is read as the counter and no
  // process id is found before it.
  for (const auto& c : cases) EXPECT_EQ(temporary_name_owner(c.name), c.owner) << c.name;
}

}  // namespace
}  // namespace tavolen::base
