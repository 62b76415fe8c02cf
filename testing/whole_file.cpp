#include "testing/whole_file.h"

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>

namespace tavolen::testing {

std::string read_file(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

void write_file(const std::filesystem::path& path, std::string_view text) {
  std::ofstream out(path, std::ios::binary);
  out << text;
  out.close();
  if (!out) ADD_FAILURE() << "writing " << path << " failed";
}

}  // namespace tavolen::testing
