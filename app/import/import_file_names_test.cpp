/*
 * Checks the naming rules for imported items with tables of inputs and expected results. The first
 * test covers turning a provider's name into a file name, the others the character limit and the
 * appended extension. The tests share no state.
 */
#include "app/import/import_file_names.h"

#include <gtest/gtest.h>

namespace tavolen::app::import {
namespace {

TEST(ImportFileNamesTest, SafeNamesTakeTheLastComponentAndRefuseHiddenOnes) {
  const std::string letters300(300, 'a');
  // An empty result means the name is refused. The NUL row states its length, 8, since a plain
  // literal would end at "nul".
  const std::pair<std::string, std::string> cases[] = {
      {"report.pdf", "report.pdf"},
      {".env", ""},
      {"a:b", "a_b"},
      {"back\\slash", "back_slash"},
      {std::string("nul\0byte", 8), "nul_byte"},
      {"x/y.txt", "y.txt"},
      {"a/b/", "b"},
      {"a/b/.", "b"},
      {"a/..", ""},
      {"/", ""},
      {"", ""},
      {"  spaced name.md \t", "spaced name.md"},
      {" .hidden", ""},
      {"no extension", "no extension"},
      {"data.", "data."},
      {letters300 + ".pdf", std::string(240, 'a') + ".pdf"},
      {letters300, std::string(240, 'a')},
      // The stem's cut leaves no trailing blank; the extension is never cut.
      {std::string(239, 'b') + "  tail." + std::string(300, 'e'),
       std::string(239, 'b') + "." + std::string(300, 'e')},
  };
  for (const auto& [name, safe] : cases) {
    EXPECT_EQ(safe_import_file_name(name), safe) << name;
  }
}

TEST(ImportFileNamesTest, LengthCountsCharactersNotBytes) {
  // Each character here takes two bytes: 241 of them are 482 bytes, and a limit counted in bytes
  // would keep 120 instead of 240.
  std::string accented;
  for (int i = 0; i < 241; ++i) accented += "\xC3\xA9";
  std::string kept;
  for (int i = 0; i < 240; ++i) kept += "\xC3\xA9";
  EXPECT_EQ(limit_name_length(accented), kept);
  EXPECT_EQ(limit_name_length(kept), kept);
  EXPECT_EQ(limit_name_length(std::string(100, 'x') + "   "), std::string(100, 'x') + "   ");
}

TEST(ImportFileNamesTest, ExtensionsAreAddedOnceWhateverTheCase) {
  // The end of the name decides: "a.md.txt" contains ".md" but ends otherwise, so it still gains
  // one.
  const std::tuple<std::string, std::string, std::string> cases[] = {
      {"Plan", ".md", "Plan.md"},
      {"Notes.MD", ".md", "Notes.MD"},
      {"Budget", ".csv", "Budget.csv"},
      {"Deck", ".txt", "Deck.txt"},
      {"", ".md", ".md"},
      {"a.md.txt", ".md", "a.md.txt.md"},
  };
  for (const auto& [name, extension, result] : cases) {
    EXPECT_EQ(ensure_extension(name, extension), result) << name;
  }
}

}  // namespace
}  // namespace tavolen::app::import
