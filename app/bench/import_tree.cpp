// Imports the given files and folders into a destination folder with the
// local import, as the import command does, and prints how many files were
// copied. Used by app/bench/import_bench to time the import beside `cp -a`.
// Usage: tavolen-import-tree <destination> <path>...
#include <cstdio>
#include <string>
#include <vector>

#include "app/import/local_import.h"

int main(int argc, char** argv) {
  if (argc < 3) {
    std::fprintf(stderr, "usage: %s <destination> <path>...\n", argv[0]);
    return 2;
  }
  const std::vector<std::string> paths(argv + 2, argv + argc);
  const auto result = tavolen::app::import::import_paths_to(paths, argv[1]);
  if (!result) {
    std::fprintf(stderr, "%s\n", result.error().to_string().c_str());
    return 1;
  }
  std::printf("%zu copied, %zu skipped\n", result->imported_items.size(),
              result->skipped_items.size());
  return 0;
}
