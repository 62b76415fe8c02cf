#pragma once

#include <sys/types.h>

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "base/file.h"

namespace tavolen::testing {

// A running tavolen-drag-source (app/window_test/drag_source_main.cpp): a
// window of one colour that offers `files` to drags, as a file manager
// does (an entry with "://" in it is offered as that link, as a web browser
// offers one). The program ends with this object.
class DragSourceProcess {
 public:
  DragSourceProcess(const std::filesystem::path& program, std::uint32_t rgb, int x, int y,
                    const std::vector<std::filesystem::path>& files);
  ~DragSourceProcess();
  DragSourceProcess(const DragSourceProcess&) = delete;
  DragSourceProcess& operator=(const DragSourceProcess&) = delete;

  bool started() const { return pid_ > 0; }

  // Reads the program's report until it says `line`; false when it ends or
  // `limit` passes first.
  bool wait_for(const std::string& line, std::chrono::seconds limit = std::chrono::seconds(20));

 private:
  pid_t pid_ = -1;
  base::FileDescriptor output_;
  std::string pending_;
};

}  // namespace tavolen::testing
