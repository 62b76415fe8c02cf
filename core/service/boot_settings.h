#pragma once

#include <filesystem>
#include <string>

namespace tavolen::core::service {

// What the host hands the core's boot: where the data lives, which model to
// use by default, and the identity the core reports as its server info.
struct BootSettings {
  std::filesystem::path data_dir;
  std::string model;
  std::string default_system_prompt;
  std::string app_name = "tavolen-app";
  std::string app_version = "0.1.0";
};

}  // namespace tavolen::core::service
