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

}  // namespace
}  // namespace tavolen::base
