// Previews, opening and revealing files through the headless host: the real
// renderer beside the host, and GIO's launch of the default application,
// which a desktop entry of the test records instead of opening anything.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "core/files/base64_data.h"
#include "core/resources/resource_registry.h"
#include "core/storage/db.h"
#include "jsonrpc/json_writer.h"
#include "testing/temp_dir.h"
#include "testing/whole_file.h"
#include "tools/core_host/host_exchanges.h"

namespace tavolen::tools {
namespace {

namespace fs = std::filesystem;
using jsonrpc::Value;
using tavolen::testing::TempDir;

// Drives whole host runs over one temporary data directory and checks what previews, launches and
// saves leave behind. A test first boots a host so that the vault exists, then lays files straight
// into it and sends its requests in a later run, so the runs share their state through the disk.
// Preview replies are unpacked from their data URL and measured by reading the PNG header with
// big_endian_at. Launches happen in other processes, so they are observed through the pipe of
// LaunchRecord, which must exist before the host is asked to open anything.
std::string handoff_path_params(const std::string& path) { return json(Value{{"path", path}}); }

// An uncompressed 24-bit bitmap of the given size, every pixel one colour.
std::string flat_bitmap(std::uint32_t width, std::uint32_t height) {
  // Rows are padded to a multiple of four bytes, as the format demands: 1 pixel takes 3 bytes and
  // pads to 4, while 1200 pixels take 3600 and need no padding.
  const std::uint32_t row = (width * 3 + 3) / 4 * 4;
  const std::uint32_t pixels = row * height;
  std::string bytes;
  // Bytes go out low first, the order bitmap headers use; u32 builds on this by sending its low
  // half before its high half.
  const auto u16 = [&bytes](std::uint32_t v) {
    bytes.push_back(static_cast<char>(v & 0xFF));
    bytes.push_back(static_cast<char>((v >> 8) & 0xFF));
  };
  const auto u32 = [&](std::uint32_t v) {
    u16(v & 0xFFFF);
    u16(v >> 16);
  };
  bytes += "BM";
  // Pixel data starts at 54, after a 14-byte file header and a 40-byte info header, so a 1200 by
  // 600 image gives a file size of 54 + 2,160,000 = 2,160,054.
  u32(54 + pixels);
  u32(0);
  u32(54);
  u32(40);
  u32(width);
  u32(height);
  u16(1);
  u16(24);
  u32(0);
  u32(pixels);
  u32(2835);
  u32(2835);
  u32(0);
  u32(0);
  std::string line(row, '\0');
  // The three bytes are blue, green and red. The literal is read up to its first zero byte, so a
  // colour with a zero component would shorten the row here.
  for (std::uint32_t x = 0; x < width; ++x) line.replace(std::size_t{x} * 3, 3, "\x20\x80\xE0");
  for (std::uint32_t y = 0; y < height; ++y) bytes += line;
  return bytes;
}

// Shifts the value so far up by eight bits and adds the next byte: 00 00 03 E8 becomes 3 * 256 +
// 232 = 1000. The cast to unsigned char keeps bytes from 0x80 up from turning negative and setting
// the high bits. The caller must make sure that four bytes exist from `at` on.
std::uint32_t big_endian_at(const std::string& bytes, std::size_t at) {
  std::uint32_t value = 0;
  for (std::size_t i = 0; i < 4; ++i)
    value = value << 8 | static_cast<unsigned char>(bytes[at + i]);
  return value;
}

// A named pipe the recording application writes each path it is given to.
class LaunchRecord {
 public:
  // The order of the two opens matters: a non-blocking open for reading returns at once without a
  // writer, while the blocking open for writing would wait until a reader exists.
  explicit LaunchRecord(const fs::path& path) : path_(path) {
    EXPECT_EQ(::mkfifo(path.c_str(), 0600), 0);
    reader_ = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    // Holding a writer of our own keeps the pipe from reporting its end
    // between two launches.
    keeper_ = ::open(path.c_str(), O_WRONLY | O_CLOEXEC);
  }
  // A copy would close the same two descriptors a second time.
  LaunchRecord(const LaunchRecord&) = delete;
  LaunchRecord& operator=(const LaunchRecord&) = delete;
  ~LaunchRecord() {
    ::close(reader_);
    ::close(keeper_);
  }

  // The next recorded line; empty when none came within the time limit.
  std::string next_line(std::chrono::seconds limit = std::chrono::seconds(20)) {
    // One fixed deadline on a steady clock bounds the total wait, however often the loop goes
    // round.
    const auto deadline = std::chrono::steady_clock::now() + limit;
    for (;;) {
      // Text read earlier comes first: if one read brings two lines, the second stays in pending_
      // for the next call, and a line cut in half waits there for its rest.
      if (const auto end = pending_.find('\n'); end != std::string::npos) {
        std::string line = pending_.substr(0, end);
        pending_.erase(0, end + 1);
        return line;
      }
      const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
          deadline - std::chrono::steady_clock::now());
      if (left.count() <= 0) return {};
      pollfd ready{reader_, POLLIN, 0};
      // A timeout or an interrupted poll goes back to the top, where the deadline decides whether
      // to wait again.
      if (::poll(&ready, 1, static_cast<int>(left.count())) <= 0) continue;
      char buffer[512];
      const auto got = ::read(reader_, buffer, sizeof buffer);
      if (got > 0) pending_.append(buffer, static_cast<std::size_t>(got));
    }
  }
  const fs::path& path() const { return path_; }

 private:
  fs::path path_;
  int reader_ = -1;
  int keeper_ = -1;
  std::string pending_;
};

class FileHandoffHostTest : public ::testing::Test {
 protected:
  // temp_ is built before this body runs, so data_dir() already has a path to work with.
  FileHandoffHostTest() { keep_root_files(data_dir()); }
  fs::path data_dir() const { return temp_.path() / "data"; }
  fs::path vault() const { return data_dir() / "vault"; }
  // Each call is a host run of its own on the same data directory, so a second call acts as a
  // restart.
  HostReplies exchange(const std::vector<Exchange>& exchanges) {
    return expect_exchanges(exchanges, data_dir(), temp_.path());
  }
  TempDir temp_;
};

TEST_F(FileHandoffHostTest, TheRendererBesideTheHostPreviewsAnImageScaledDown) {
  exchange({{"initialized", std::nullopt, "null"}});
  put_file(vault() / "images" / "wide.bmp", flat_bitmap(1200, 600));
  put_file(vault() / "images" / "tiny.bmp", flat_bitmap(4, 2));
  put_file(vault() / "images" / "letter.docx", "Dear reader");
  put_file(vault() / "images" / "broken.png", "\x89PNG\r\n\x1A\n but nothing after");
  // A true Word document: refused before the renderer is started.
  put_file(vault() / "images" / "report.docx", std::string("PK\x03\x04", 4) + "word/document.xml");
  const auto replies =
      send_to_host({{"fs/previewImage", handoff_path_params("images/wide.bmp")},
                    {"fs/previewImage", handoff_path_params("images/tiny.bmp")},
                    {"fs/previewImage", handoff_path_params("images/letter.docx")},
                    {"fs/previewImage", handoff_path_params("images/broken.png")},
                    {"fs/previewImage", handoff_path_params("images/gone.png")},
                    {"fs/previewImage", handoff_path_params("/etc/hostname")},
                    {"fs/previewImage", handoff_path_params("images/report.docx")}},
                   data_dir(), temp_.path());
  // The longer side comes down to 1000 with the proportions kept, 1200 by 600 giving 1000 by 500,
  // while the 4 by 2 image is not enlarged. Request ids start at 1, hence the id - 1 below.
  const std::vector<std::pair<std::uint32_t, std::uint32_t>> sizes = {{1000, 500}, {4, 2}};
  for (std::int64_t id = 1; id <= 2; ++id) {
    const auto answer = replies.value(id);
    // An error reply holds only a code and a message, and a missing reply reads as null. Neither
    // has an image, so the test stops here and prints what came instead.
    ASSERT_TRUE(answer.contains("image")) << json(answer);
    EXPECT_EQ(answer["paged"], false);
    EXPECT_EQ(answer["media"], false);
    const std::string url = answer["image"];
    const std::string prefix = "data:image/png;base64,";
    ASSERT_TRUE(url.starts_with(prefix));
    const auto png = core::files::decode_base64(url.substr(prefix.size()));
    ASSERT_TRUE(png) << png.error().to_string();
    // A PNG opens with an 8-byte signature, a 4-byte chunk length and the 4-byte name IHDR, which
    // puts the width at 16 and the height at 20. The size is checked before either is read.
    ASSERT_GT(png->size(), 24u);
    EXPECT_EQ(png->substr(0, 8), "\x89PNG\r\n\x1A\n");
    EXPECT_EQ(big_endian_at(*png, 16), sizes[id - 1].first);   // IHDR width
    EXPECT_EQ(big_endian_at(*png, 20), sizes[id - 1].second);  // IHDR height
  }
  // Text under a .docx name, a PNG with nothing after its signature and the Word document share
  // one answer; a missing file and a path outside the vault each have their own.
  const std::string none = internal_text("No preview is available for this file.");
  EXPECT_EQ(replies.by_id.at(3), none);
  EXPECT_EQ(replies.by_id.at(4), none);
  EXPECT_EQ(replies.by_id.at(5), internal_text("This file no longer exists on disk."));
  EXPECT_EQ(replies.by_id.at(6), invalid_text("path escapes the workspace"));
  EXPECT_EQ(replies.by_id.at(7), none);
}

// Linux renders WebP through Debian's pixbuf loader and an Illustrator
// file holding PDF content through poppler (its first page).
TEST_F(FileHandoffHostTest, TheRendererPreviewsWebpAndTheFirstPageOfAPdfBasedAiFile) {
  exchange({{"initialized", std::nullopt, "null"}});
  // A 1x1 lossless WebP.
  const auto webp = core::files::decode_base64("UklGRhoAAABXRUJQVlA4TA0AAAAvAAAAEAcQERGIiP4HAA==");
  ASSERT_TRUE(webp);
  put_file(vault() / "art" / "dot.webp", *webp);
  // The page measures 2000 by 1000, so the preview expected below is half that on each side.
  put_file(vault() / "art" / "poster.ai",
           "%PDF-1.4\n1 0 obj<</Type/Catalog/Pages 2 0 R>>endobj\n"
           "2 0 obj<</Type/Pages/Kids[3 0 R]/Count 1>>endobj\n"
           "3 0 obj<</Type/Page/Parent 2 0 R/MediaBox[0 0 2000 1000]>>endobj\n"
           "trailer<</Root 1 0 R>>\n%%EOF\n");
  const auto replies = send_to_host({{"fs/previewImage", handoff_path_params("art/dot.webp")},
                                     {"fs/previewImage", handoff_path_params("art/poster.ai")}},
                                    data_dir(), temp_.path());
  const std::vector<std::pair<std::uint32_t, std::uint32_t>> sizes = {{1, 1}, {1000, 500}};
  for (std::int64_t id = 1; id <= 2; ++id) {
    const auto answer = replies.value(id);
    ASSERT_TRUE(answer.contains("image")) << json(answer);
    const std::string url = answer["image"];
    const auto png =
        core::files::decode_base64(url.substr(std::string("data:image/png;base64,").size()));
    ASSERT_TRUE(png);
    ASSERT_GT(png->size(), 24u);
    EXPECT_EQ(big_endian_at(*png, 16), sizes[id - 1].first);
    EXPECT_EQ(big_endian_at(*png, 20), sizes[id - 1].second);
  }
  EXPECT_EQ(replies.value(2)["paged"], true);
}

TEST_F(FileHandoffHostTest, OpenAndRevealLaunchTheDesktopsDefaultApplication) {
  exchange({{"initialized", std::nullopt, "null"}});
  put_file(vault() / "docs" / "notes.txt", "plain words\n");
  // A desktop of our own: one application, the default for text and
  // folders, that writes the path it is given to a pipe.
  const fs::path desktop = temp_.path() / "desktop";
  // Must come before the launch: the script's redirection would otherwise create an ordinary file
  // under this name, and mkfifo would then fail.
  LaunchRecord launches(temp_.path() / "launches");
  const fs::path recorder = desktop / "recorder.sh";
  put_file(recorder, "#!/bin/sh\nprintf '%s\\n' \"$1\" > '" + launches.path().string() + "'\n");
  // The Exec line names the script itself, so it needs the execute bit to start.
  fs::permissions(recorder, fs::perms::owner_all);
  put_file(desktop / "share" / "applications" / "tavolen-recorder.desktop",
           "[Desktop Entry]\nType=Application\nName=Recorder\nExec=" + recorder.string() +
               " %f\nMimeType=text/plain;inode/directory;\n");
  put_file(desktop / "config" / "mimeapps.list",
           "[Default Applications]\ntext/plain=tavolen-recorder.desktop\n"
           "inode/directory=tavolen-recorder.desktop\n");
  // These objects need names: each restores its variable when destroyed, and the settings must
  // last until the exchange below has started its host.
  const ScopedVariable data_home("XDG_DATA_HOME", (desktop / "share").string());
  const ScopedVariable config_home("XDG_CONFIG_HOME", (desktop / "config").string());
  // No file manager answers on a bus that is not there: revealing opens the
  // folder instead.
  const ScopedVariable bus("DBUS_SESSION_BUS_ADDRESS",
                           "unix:path=" + (desktop / "no-bus").string());
  const ScopedVariable display("DISPLAY", std::nullopt);

  exchange({{"fs/openExternal", handoff_path_params("docs/notes.txt"), "null"},
            {"fs/reveal", handoff_path_params((vault() / "docs" / "notes.txt").string()), "null"},
            {"fs/openExternal", handoff_path_params("docs/missing.txt"),
             internal_text("This file no longer exists on disk.")},
            {"fs/reveal", handoff_path_params("../outside.txt"),
             invalid_text("path escapes the workspace")}});
  // A launch reply may arrive before the recorder has written its line, so next_line waits for
  // each one.
  std::vector<std::string> seen = {launches.next_line(), launches.next_line()};
  // The two recorders are separate processes and may write in either order. Sorting puts the
  // folder first, since its path is the beginning of the file's path. A launch that never came
  // would show up as an empty string.
  std::sort(seen.begin(), seen.end());
  EXPECT_EQ(seen, (std::vector<std::string>{(vault() / "docs").string(),
                                            (vault() / "docs" / "notes.txt").string()}));
}

TEST_F(FileHandoffHostTest, SavingTheEditorsFileTakesItFromTheRootAgentAfterARestart) {
  namespace resources = core::resources;
  exchange({{"initialized", std::nullopt, "null"}});
  put_file(vault() / "notes" / "a.md", "agent's draft");
  put_file(vault() / "notes" / "b.md", "agent's other draft");
  {
    // The inner block closes the database before the next host run opens it.
    auto db = core::storage::Db::open(data_dir() / "tavolen.db");
    ASSERT_TRUE(db.has_value()) << db.error().to_string();
    auto registry = resources::restore_resource_registry(*db);
    for (const char* name : {"a.md", "b.md"}) {
      registry.record(resources::ResourceId::for_file_path(vault() / "notes" / name),
                      resources::ResourceKind::File, protocol::AgentId("agent:scout-1"));
    }
  }
  // Only the owner varies: the group keeps naming the agent that first recorded the file, even
  // after the file changes hands.
  const auto record = [this](const char* name, const char* owner) {
    return Value{{"group", "agent:scout-1/file"},
                 {"owner", owner},
                 {"resourceId", "file/" + (vault() / "notes" / name).string()}};
  };
  // The restart hands both files to the root agent; the user's editor
  // shows a.md, and saving it makes the user its writer. b.md is saved too,
  // but no editor shows it.
  const std::string editors = R"({"editors":[{"active":true,"path":"notes/a.md"}]})";
  // The steps form one sequence in a single run. The first ownership reply shows what the restart
  // did, then b.md is saved before a.md, and the last reply shows that only a.md changed owner.
  // Setting the editors must come first, since the save of a.md depends on them.
  const auto replies = exchange({
      {"ui_context/set", editors, "null"},
      {"resource/ownership", std::nullopt,
       json(Value{{"resources", {record("a.md", "agent:root"), record("b.md", "agent:root")}}})},
      {"fs/writeFile", R"({"path":"notes/b.md","content":"b by the user"})", "null"},
      {"fs/writeFile", R"({"path":"notes/a.md","content":"a by the user"})", "null"},
      {"resource/ownership", std::nullopt,
       json(Value{{"resources", {record("a.md", "actor:user"), record("b.md", "agent:root")}}})},
  });
  EXPECT_EQ(tavolen::testing::read_file(vault() / "notes" / "a.md"), "a by the user");
  // The change reached the client as a notification.
  EXPECT_NE(
      std::find(replies.notifications.begin(), replies.notifications.end(), "resource/ownership"),
      replies.notifications.end());
}

}  // namespace
}  // namespace tavolen::tools
