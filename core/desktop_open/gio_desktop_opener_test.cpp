// The desktop's default application, as GIO launches it, with a stand-in
// application registered in folders of the test's own: the desktop entry's
// program writes down the environment it was given.

#include <gtest/gtest.h>
#include <stdlib.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <thread>

#include "core/desktop_open/desktop_opener.h"
#include "testing/temp_dir.h"
#include "testing/whole_file.h"

namespace tavolen::core::desktop_open {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

constexpr const char* kProviderKeys[] = {"ANTHROPIC_API_KEY", "OPENAI_API_KEY", "GEMINI_API_KEY",
                                         "GOOGLE_API_KEY"};

// Waits until the stand-in has written its record (it renames it into
// place whole), or gives up after a generous while.
bool appears(const fs::path& path) {
  const auto deadline = std::chrono::steady_clock::now() + 20s;
  while (!fs::exists(path)) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::sleep_for(10ms);
  }
  return true;
}

TEST(GioDesktopOpener, TheDefaultApplicationGetsNoProviderKeys) {
  tavolen::testing::TempDir dir;
  const fs::path data = dir.path() / "data";
  const fs::path config = dir.path() / "config";
  const fs::path record = dir.path() / "environment";
  fs::create_directories(data / "applications");
  fs::create_directories(config);
  const fs::path program = dir.path() / "record-environment";
  tavolen::testing::write_file(program, "#!/bin/sh\nenv > '" + record.string() + ".part' && mv '" +
                                            record.string() + ".part' '" + record.string() + "'\n");
  fs::permissions(program, fs::perms::owner_all);
  tavolen::testing::write_file(data / "applications" / "tavolen-probe.desktop",
                               "[Desktop Entry]\nType=Application\nName=Probe\nExec=" +
                                   program.string() + " %f\nMimeType=text/plain;\n");
  // The stand-in handles plain text, and whatever GIO takes the file for
  // should the machine have no MIME database.
  tavolen::testing::write_file(config / "mimeapps.list",
                               "[Default Applications]\ntext/plain=tavolen-probe.desktop\n"
                               "application/octet-stream=tavolen-probe.desktop\n");
  const fs::path file = dir.path() / "notes.txt";
  tavolen::testing::write_file(file, "plain text\n");

  // GIO reads these once, on its first use in this process, which is here.
  ::setenv("XDG_DATA_HOME", data.c_str(), 1);
  ::setenv("XDG_CONFIG_HOME", config.c_str(), 1);
  ::setenv("XDG_DATA_DIRS", "/usr/share", 1);
  ::setenv("XDG_CONFIG_DIRS", config.c_str(), 1);
  ::setenv("XDG_CURRENT_DESKTOP", "", 1);
  ::unsetenv("DBUS_SESSION_BUS_ADDRESS");
  ::unsetenv("DISPLAY");
  for (const char* name : kProviderKeys) ::setenv(name, "sk-secret-value", 1);
  ::setenv("TAVOLEN_PROBE_KEEP", "kept", 1);

  const auto opened = gio_desktop_opener()->open_with_default_app(file);
  for (const char* name : kProviderKeys) ::unsetenv(name);
  ASSERT_TRUE(opened) << opened.error().own_text();
  ASSERT_TRUE(appears(record)) << "the stand-in application never ran";

  const std::string env = tavolen::testing::read_file(record);
  EXPECT_NE(env.find("TAVOLEN_PROBE_KEEP=kept\n"), std::string::npos) << env;
  for (const char* name : kProviderKeys) {
    EXPECT_EQ(env.find(std::string(name) + "="), std::string::npos) << name;
  }
  EXPECT_EQ(env.find("sk-secret-value"), std::string::npos);
}

}  // namespace
}  // namespace tavolen::core::desktop_open
