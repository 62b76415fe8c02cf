#include "testing/whole_file.h"

#include <fcntl.h>
#include <gtest/gtest.h>

#include "base/file.h"

namespace tavolen::testing {

std::string read_file(const std::filesystem::path& path) {
  return base::read_file(path).value_or(std::string());
}

void write_file(const std::filesystem::path& path, std::string_view text) {
  auto file = base::FileDescriptor::open(path, O_WRONLY | O_CREAT | O_TRUNC, 0666);
  if (!file) {
    ADD_FAILURE() << "writing " << path << " failed: " << file.error().to_string();
    return;
  }
  if (auto written = base::write_all(file->get(), text); !written) {
    ADD_FAILURE() << "writing " << path << " failed: " << written.error().to_string();
  }
}

}  // namespace tavolen::testing
