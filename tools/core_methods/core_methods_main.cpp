// Prints the core's method table as JSON, for the test that keeps the
// interface's table of methods (app/web/src/bridge/coreMethods.ts) in step
// with the core:
//
//   {"methods": {"spaces/rename": {"members": ["slug", "name"]}, ...}}
//
// "members" lists what the method's params record reads, in order; it is
// null for a method that takes its params whole. The core is booted as the
// headless host boots it, on a fresh data directory that is removed again.

#include <cstdio>
#include <cstdlib>
#include <exception>
#include <filesystem>
#include <iostream>
#include <string>

#include "core/service/build_service.h"
#include "runtime/runtime.h"

namespace {

int print_methods(const std::filesystem::path& data_dir) {
  using tavolen::jsonrpc::Value;
  tavolen::runtime::Runtime runtime(1);
  tavolen::core::service::BootSettings settings;
  settings.data_dir = data_dir / "data";
  settings.agent_mailbox_root = data_dir / "acp";
  auto built = tavolen::core::service::build_service(runtime.executor(), nullptr, settings);
  if (!built) {
    std::cerr << "tavolen-core-methods: " << built.error().to_string() << "\n";
    return 1;
  }
  const auto& table = (*built)->methods;
  Value methods = Value::object();
  for (const auto& method : table.methods()) {
    const auto* entry = table.find(method);
    methods[method] = Value{{"members", entry->members ? Value(*entry->members) : Value(nullptr)}};
  }
  std::cout << Value{{"methods", std::move(methods)}}.dump(2) << "\n";
  return 0;
}

int print_methods_in_a_scratch_folder() {
  std::string folder = (std::filesystem::temp_directory_path() / "tavolen-core-methods-XXXXXX");
  if (::mkdtemp(folder.data()) == nullptr) {
    std::perror("tavolen-core-methods: mkdtemp");
    return 1;
  }
  const int status = print_methods(folder);
  std::error_code ignored;
  std::filesystem::remove_all(folder, ignored);
  return status;
}

}  // namespace

int main() {
  // No temporary folder, or no memory: said, instead of an abort.
  try {
    return print_methods_in_a_scratch_folder();
  } catch (const std::exception& error) {
    std::fprintf(stderr, "tavolen-core-methods: %s\n", error.what());
    return 1;
  }
}
