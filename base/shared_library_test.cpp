/*
 * Exercises symbol binding and entry tables on the C library, opened as libc.so.6, and on names
 * made up to fail. The first three tests drive SharedLibrary directly; the last goes through
 * open_entry_table, where one counter shows whether the bind callback was reached.
 */
#include "base/shared_library.h"

#include <gtest/gtest.h>

#include <cstring>

namespace tavolen::base {
namespace {

TEST(SharedLibraryTest, BindsAFunctionOfAnOpenedLibrary) {
  auto library = SharedLibrary::open("libc.so.6");
  ASSERT_TRUE(library.has_value()) << library.error();
  decltype(&std::strlen) length = nullptr;
  ASSERT_TRUE(library->bind(length, "strlen"));
  EXPECT_EQ(length("four"), 4U);
}

TEST(SharedLibraryTest, AMissingSymbolLeavesTheEntryNull) {
  auto library = SharedLibrary::open("libc.so.6");
  ASSERT_TRUE(library.has_value()) << library.error();
  // Starts non-null, so the null check below proves that a failed bind overwrites the entry rather
  // than leaving the old address.
  decltype(&std::strlen) entry = &std::strlen;
  EXPECT_FALSE(library->bind(entry, "tavolen_no_such_function"));
  EXPECT_EQ(entry, nullptr);
}

TEST(SharedLibraryTest, AMissingLibraryIsTheDynamicLinkersError) {
  const auto library = SharedLibrary::open("libtavolen-no-such-library.so.1");
  ASSERT_FALSE(library.has_value());
  EXPECT_NE(library.error().find("libtavolen-no-such-library.so.1"), std::string::npos)
      << library.error();
}

struct LengthTable {
  decltype(&std::strlen) length = nullptr;
  decltype(&std::strcmp) compare = nullptr;
};

// The && stops at the first symbol that is lacking, so a false answer can leave the table partly
// filled.
bool bind_length_table(const SharedLibrary& library, LengthTable& table) {
  return library.bind(table.length, "strlen") && library.bind(table.compare, "strcmp");
}

TEST(SharedLibraryTest, AnEntryTableIsWholeOrAbsent) {
  const auto table = open_entry_table<LengthTable>("libc.so.6", "text", bind_length_table);
  // An absent table becomes one of null entries, so the assertions below fail cleanly instead of
  // reading an empty optional.
  const LengthTable bound = table.value_or(LengthTable{});
  ASSERT_NE(bound.length, nullptr);
  ASSERT_NE(bound.compare, nullptr);
  EXPECT_EQ(bound.length("four"), 4U);
  EXPECT_EQ(bound.compare("a", "a"), 0);

  int binds_asked = 0;
  const auto lacking = open_entry_table<LengthTable>(
      "libc.so.6", "text", [&](const SharedLibrary& library, LengthTable& partial) {
        ++binds_asked;
        // strlen binds and the second name does not, so the table is half filled when the callback
        // answers false; none of it may reach the caller.
        return library.bind(partial.length, "strlen") &&
               library.bind(partial.compare, "tavolen_no_such_function");
      });
  EXPECT_EQ(binds_asked, 1);
  EXPECT_FALSE(lacking.has_value());

  const auto missing = open_entry_table<LengthTable>("libtavolen-no-such-library.so.1", "text",
                                                     [&](const SharedLibrary&, LengthTable&) {
                                                       // This callback would answer true, so only the
                                                       // failed open can be what leaves the table absent.
                                                       ++binds_asked;
                                                       return true;
                                                     });
  EXPECT_FALSE(missing.has_value());
  EXPECT_EQ(binds_asked, 1) << "a library that did not open is not bound";
}

}  // namespace
}  // namespace tavolen::base
