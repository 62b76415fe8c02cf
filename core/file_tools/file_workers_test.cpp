/*
 * Runs the file workers on a real folder tree: `vault` is the workspace and its sibling `outside`
 * must stay out of reach. Many checks compare whole results or whole error texts, so a change of
 * wording in the workers, the resolver or the patch code shows up here. After a refusal the tests
 * often look at the disk as well, since an error alone does not prove that nothing was written.
 * One test races the workers against a second thread, and can prove something only if both sides
 * made progress.
 */
#include "core/file_tools/file_workers.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "core/file_tools/read_result.h"
#include "testing/temp_dir.h"
#include "testing/whole_file.h"

namespace tavolen::core::file_tools {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;

// The error text of a result, or a marker that cannot equal one.
std::string worker_error_text(const tools::ToolResult& result) {
  // The JSON behind the marker shows what a call returned that should have failed.
  return result ? "<ok: " + result->dump() + ">" : result.error();
}
using tavolen::testing::read_file;

// GoogleTest builds a new fixture for each test, so a test starts with an empty vault and an empty
// outside folder.
class FileWorkersTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Expected absolute paths are built from this root, while the workers report resolved ones;
    // without resolving links here the two could differ on a system whose temporary folder is a
    // link.
    root_ = fs::canonical(scratch_.path());
    vault_ = root_ / "vault";
    outside_ = root_ / "outside";
    fs::create_directories(vault_);
    fs::create_directories(outside_);
    workspace_ = workspace::WorkspaceState::global(vault_);
  }

  // Puts files in place without going through the workers, so a fault in fs_write_in cannot spoil
  // the setup of a read test.
  void write(const fs::path& path, std::string_view text) {
    fs::create_directories(path.parent_path());
    tavolen::testing::write_file(path, text);
  }

  std::string read_error(const std::string& path) {
    const auto result = fs_read_in(workspace_, json{{"path", path}});
    return result ? "<ok: " + result->dump() + ">" : result.error();
  }

  tavolen::testing::TempDir scratch_;
  fs::path root_, vault_, outside_;
  workspace::WorkspaceState workspace_;
};

// A relative path and an absolute one inside the vault reach the same file.
TEST_F(FileWorkersTest, ReadsTheWholeText) {
  write(vault_ / "notes" / "a.md", "line one\nline two\n");
  EXPECT_EQ(fs_read_in(workspace_, json{{"path", "notes/a.md"}}),
            json({{"content", "line one\nline two\n"}}));
  EXPECT_EQ(fs_read_in(workspace_, json{{"path", (vault_ / "notes/a.md").string()}}),
            json({{"content", "line one\nline two\n"}}));
}

// Entries starting with a dot are left out of the hint, folders end in a slash, and the
// workspace's top folder is written as "./".
TEST_F(FileWorkersTest, MissingFileListsItsFolder) {
  write(vault_ / "notes" / "a.md", "a");
  write(vault_ / "notes" / ".hidden", "h");
  fs::create_directories(vault_ / "notes" / "b");
  write(vault_ / "top.md", "t");
  EXPECT_EQ(read_error("notes/plan.md"),
            "no such file: notes/plan.md; related entries in notes/: a.md, b/");
  EXPECT_EQ(read_error("plan.md"), "no such file: plan.md; related entries in ./: notes/, top.md");
}

// With nothing to list, the hint drops its second half: once because the folder itself is missing,
// once because it holds nothing but a hidden file.
TEST_F(FileWorkersTest, MissingFileHintShortForms) {
  write(vault_ / "hidden" / ".only", "h");
  EXPECT_EQ(read_error("nowhere/plan.md"), "no such file: nowhere/plan.md");
  EXPECT_EQ(read_error("hidden/plan.md"), "no such file: hidden/plan.md");
}

// Of 53 files, f00 to f49 fill the fifty places and f50, f51 and f52 become "(+3 more)".
TEST_F(FileWorkersTest, MissingFileHintCapsTheListAtFifty) {
  for (int i = 0; i < 53; ++i) {
    char name[16];
    // Two digits make the order by name equal the order by number, so f49 is known to be the last
    // one shown.
    std::snprintf(name, sizeof name, "f%02d", i);
    write(vault_ / "many" / name, "x");
  }
  const std::string hint = read_error("many/none");
  EXPECT_TRUE(hint.ends_with(", f49 (+3 more)")) << hint;
  EXPECT_NE(hint.find("in many/: f00, f01,"), std::string::npos) << hint;
  EXPECT_EQ(hint.find("f50"), std::string::npos) << hint;

  // Removing the three extra files leaves exactly fifty, the edge at which the count must vanish.
  for (int i = 50; i < 53; ++i) fs::remove(vault_ / "many" / ("f" + std::to_string(i)));
  const std::string exactly_fifty = read_error("many/none");
  EXPECT_TRUE(exactly_fifty.ends_with(", f49")) << exactly_fifty;
}

TEST_F(FileWorkersTest, ReadFailuresOtherThanMissingGiveTheSystemText) {
  fs::create_directories(vault_ / "folder");
  // The bytes FF and FE do not occur in UTF-8, so this file exists and opens but is not text.
  write(vault_ / "binary.dat", std::string("ok\xff\xfe", 4));
  for (const std::string path : {"folder", "binary.dat"}) {
    // The wording belongs to other layers, so the test asks only that the call fails and is not
    // mistaken for a missing file.
    const std::string error = read_error(path);
    EXPECT_FALSE(error.starts_with("<ok")) << path;
    EXPECT_EQ(error.find("no such file"), std::string::npos) << path << ": " << error;
  }
}

// A FIFO in the vault has no writer: opening it to read would wait forever.
// It is opened without blocking and refused as no regular file, by fs_read
// and by a patch that updates it; it stays as it was.
TEST_F(FileWorkersTest, AFifoIsRefusedWithoutWaitingForAWriter) {
  ASSERT_EQ(::mkfifo((vault_ / "pipe").c_str(), 0600), 0);
  EXPECT_EQ(read_error("pipe"),
            "cannot read pipe: not a regular file (a FIFO, socket or device); fs_read reads only "
            "regular files");
  const std::string patch = "*** Begin Patch\n*** Update File: pipe\n-a\n+b\n*** End Patch\n";
  // The text differs from fs_read's because it comes from the patch applier, which the worker
  // passes on as it is.
  EXPECT_EQ(worker_error_text(apply_patch_in(workspace_, json{{"patch", patch}})),
            "io error: not a regular file");
  EXPECT_TRUE(fs::is_fifo(vault_ / "pipe"));
}

// A file over the read limit is refused before a byte of it is read (a
// sparse file of 20 MiB of NULs would otherwise be read whole, and then
// copied into the turn many times over); one at the limit is read.
TEST_F(FileWorkersTest, AFileOverTheReadLimitIsRefusedBeforeItIsRead) {
  // Sets the first member, the read limit, and leaves the result limit at its default. The limit
  // is inclusive: eight bytes pass, nine do not.
  const FileToolLimits limits{8};
  write(vault_ / "at.txt", "12345678");
  write(vault_ / "over.txt", "123456789");
  EXPECT_EQ(fs_read_in(workspace_, json{{"path", "at.txt"}}, limits),
            json({{"content", "12345678"}}));
  EXPECT_EQ(worker_error_text(fs_read_in(workspace_, json{{"path", "over.txt"}}, limits)),
            "cannot read over.txt: it is larger than fs_read's limit of 8 bytes");
  // The patch matches the file's text, so its size is the one thing that can make it fail.
  const std::string patch =
      "*** Begin Patch\n*** Update File: over.txt\n-123456789\n+x\n*** End Patch\n";
  EXPECT_EQ(worker_error_text(apply_patch_in(workspace_, json{{"patch", patch}}, limits)),
            "io error: File too large");
  EXPECT_EQ(read_file(vault_ / "over.txt"), "123456789");

  // The default limit is 16 MiB.
  { std::ofstream(vault_ / "huge.bin"); }
  // 20 MiB is 20971520 bytes, over the default of 16777216.
  fs::resize_file(vault_ / "huge.bin", std::uintmax_t{20} * 1024 * 1024);
  EXPECT_EQ(worker_error_text(fs_read_in(workspace_, json{{"path", "huge.bin"}})),
            "cannot read huge.bin: it is larger than fs_read's limit of 16777216 bytes");
}

// The model receives the text escaped: a file of control characters grows
// up to sixfold on the way, so the result is bounded after escaping, cut at
// a whole character, and says what it left out.
TEST_F(FileWorkersTest, TheResultIsBoundedAfterEscapingAndSaysWhatWasLeftOut) {
  struct Case {
    std::string name;
    std::string text;
    std::uint64_t limit;
    std::size_t kept;  // bytes of the text the result keeps
  };
  auto repeat = [](std::string_view piece, int times) {
    std::string text;
    for (int i = 0; i < times; ++i) text += piece;
    return text;
  };
  // The limits count escaped characters. A NUL takes six, so 60 hold ten; quotes, reverse solidi,
  // line feeds and tabs take two, so 60 hold thirty. A two-byte character counts two: 61 has room
  // for thirty of them, and the odd place stays empty. A line separator is three bytes but counts
  // six, so ten fit, which is 30 bytes. In the last case 58 letters and a NUL would need 64, so
  // the NUL goes.
  const std::vector<Case> cases = {
      {"plain text within the limit", std::string(40, 'a'), 60, 40},
      {"NULs that fit exactly", std::string(10, '\0'), 60, 10},
      {"NULs over the limit", std::string(20, '\0'), 60, 10},
      {"quotes and reverse solidi", repeat("\"\\", 20), 60, 30},
      {"line feeds and tabs", repeat("\n\t", 20), 60, 30},
      {"two-byte characters cut whole", repeat("\xC3\xA9", 40), 61, 60},
      {"line separators", repeat("\xE2\x80\xA8", 20), 60, 30},
      {"a NUL that does not fit after text", std::string(58, 'a') + '\0', 60, 58},
  };
  for (const Case& c : cases) {
    write(vault_ / "f.txt", c.text);
    // The read limit keeps its default here, so a cut can come from the result limit alone.
    FileToolLimits limits;
    limits.max_result_chars = c.limit;
    const auto result = fs_read_in(workspace_, json{{"path", "f.txt"}}, limits);
    ASSERT_TRUE(result.has_value()) << c.name << ": " << result.error();
    const std::string content = (*result)["content"].get<std::string>();
    EXPECT_EQ(content, c.text.substr(0, c.kept)) << c.name;
    EXPECT_LE(escaped_length(content), c.limit) << c.name;
    // The two taken off are the quotes around the dumped string. This length can be below the one
    // checked above: a line separator is dumped as its three bytes but counted as six.
    EXPECT_LE(json(content).dump().size() - 2, c.limit) << c.name;
    // The member is absent from a whole text, so its presence alone tells the model that something
    // was left out.
    if (c.kept == c.text.size()) {
      EXPECT_FALSE(result->contains("truncated")) << c.name;
    } else {
      // Asking with an empty default turns a missing member into a failed comparison instead of an
      // exception.
      EXPECT_EQ(result->value("truncated", std::string()),
                "only the first " + std::to_string(c.kept) + " of the file's " +
                    std::to_string(c.text.size()) + " bytes are shown; the remaining " +
                    std::to_string(c.text.size() - c.kept) +
                    " bytes were left out, since the text, escaped for this result, would pass "
                    "fs_read's limit of " +
                    std::to_string(c.limit) + " characters")
          << c.name;
    }
  }

  // 15 MiB of NULs, under the file limit, no longer make a 90-million
  // character result.
  write(vault_ / "nuls.bin", std::string(std::size_t{15} * 1024 * 1024, '\0'));
  const auto nuls = fs_read_in(workspace_, json{{"path", "nuls.bin"}});
  ASSERT_TRUE(nuls.has_value()) << nuls.error();
  // The 400 characters leave room for the member names and the "truncated" sentence around the
  // text.
  EXPECT_LE(nuls->dump().size(), 16u * 1024 * 1024 + 400);
  // Six characters for each NUL: 16777216 / 6 rounds down to 2796202 bytes kept.
  EXPECT_EQ((*nuls)["content"].get<std::string>().size(), 16u * 1024 * 1024 / 6);
  EXPECT_TRUE(nuls->contains("truncated"));
}

// An argument value that is no object, and a member of the wrong type, read the same as a missing
// member. The last row has a good path, so the read gets as far as the missing file while the
// write stops at its content.
TEST_F(FileWorkersTest, ArgumentsMustBeAnObjectWithStrings) {
  struct Case {
    json args;
    std::string read, write, patch;
  };
  const Case cases[] = {
      {json::array({"a"}), "missing string arg `path`", "missing string arg `path`",
       "missing string arg `patch`"},
      {json("a.md"), "missing string arg `path`", "missing string arg `path`",
       "missing string arg `patch`"},
      {json{{"path", 5}, {"patch", 5}}, "missing string arg `path`", "missing string arg `path`",
       "missing string arg `patch`"},
      {json{{"path", "a.md"}}, "no such file: a.md", "missing string arg `content`",
       "missing string arg `patch`"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(worker_error_text(fs_read_in(workspace_, c.args)), c.read) << c.args;
    EXPECT_EQ(worker_error_text(fs_write_in(workspace_, c.args)), c.write) << c.args;
    EXPECT_EQ(worker_error_text(apply_patch_in(workspace_, c.args)), c.patch) << c.args;
  }
  // The write without content had a valid path, yet it must not leave an empty file behind.
  EXPECT_FALSE(fs::exists(vault_ / "a.md"));
}

TEST_F(FileWorkersTest, WriteMakesFoldersAndReportsWhereTheBytesLanded) {
  // The accented letter takes two bytes in UTF-8, so the size is seven for six characters, and
  // "bytesWritten" has to count bytes.
  const std::string content = "héllo\n";
  const auto result = fs_write_in(workspace_, json{{"path", "a/b/c.txt"}, {"content", content}});
  ASSERT_TRUE(result) << result.error();
  EXPECT_EQ(*result, json({{"absolutePath", (vault_ / "a/b/c.txt").string()},
                           {"bytesWritten", content.size()},
                           {"path", "a/b/c.txt"},
                           {"verified", true}}));
  EXPECT_EQ(read_file(vault_ / "a/b/c.txt"), content);

  // A shorter text over a longer one shows that the file is replaced whole, with no rest of the
  // old bytes.
  ASSERT_TRUE(fs_write_in(workspace_, json{{"path", "a/b/c.txt"}, {"content", "x"}}));
  EXPECT_EQ(read_file(vault_ / "a/b/c.txt"), "x");
}

// Both calls lack "content" as well, so the texts prove which check comes first.
TEST_F(FileWorkersTest, WriteReportsARefusedPathBeforeAMissingContent) {
  EXPECT_EQ(worker_error_text(fs_write_in(workspace_, json{{"path", "../outside/x"}})),
            "path escapes the workspace");
  EXPECT_EQ(worker_error_text(fs_write_in(workspace_, json{{"path", ""}})), "empty path");
}

// Two refusals are told apart: a path that names a place outside, and one that looks inside but
// leads out through a link. The write is tried on a file that exists behind the link and on one
// that does not, since a new file has no target of its own to resolve.
TEST_F(FileWorkersTest, GuardsHoldForEveryTool) {
  write(outside_ / "secret.txt", "secret");
  fs::create_directory_symlink(outside_, vault_ / "link");
  const std::string escape = "path escapes the workspace";
  const std::string via_link = "path escapes the workspace (symlink)";

  EXPECT_EQ(read_error((outside_ / "secret.txt").string()), escape);
  EXPECT_EQ(read_error("link/secret.txt"), via_link);
  EXPECT_EQ(worker_error_text(
                fs_write_in(workspace_, json{{"path", "link/secret.txt"}, {"content", "x"}})),
            via_link);
  EXPECT_EQ(
      worker_error_text(fs_write_in(workspace_, json{{"path", "link/new.txt"}, {"content", "x"}})),
      via_link);
  const std::string patch = "*** Begin Patch\n*** Add File: link/added.txt\n+x\n*** End Patch\n";
  EXPECT_EQ(worker_error_text(apply_patch_in(workspace_, json{{"patch", patch}})), via_link);

  // The texts above could be right after the damage was done, so the outside folder is checked
  // too.
  EXPECT_EQ(read_file(outside_ / "secret.txt"), "secret");
  EXPECT_FALSE(fs::exists(outside_ / "new.txt"));
  EXPECT_FALSE(fs::exists(outside_ / "added.txt"));
}

// Another thread swaps a folder of the vault with a link to a folder outside
// (one rename with RENAME_EXCHANGE) over and over while the tools write,
// read and patch under that folder: whatever moment a swap lands between a
// tool's check and its I/O, nothing is written outside and nothing outside
// is read. Each call either works inside or is refused.
TEST_F(FileWorkersTest, SwappingAFolderForALinkNeverLetsAToolOutside) {
  // Both folders hold a file of the same name with different text, so the text read tells which
  // folder a read ended up in.
  write(vault_ / "sub" / "secret.txt", "inside\n");
  write(outside_ / "secret.txt", "outside\n");
  // The link sits beside `sub` under another name. One exchange makes `sub` the link and `swap`
  // the real folder, and the next puts them back.
  fs::create_directory_symlink(outside_, vault_ / "swap");
  const fs::path folder = vault_ / "sub";
  const fs::path link = vault_ / "swap";

  std::atomic<bool> done{false};
  std::atomic<int> swaps{0};
  std::thread swapper([&] {
    // The bound ends the thread even if the flag is not seen; normally the flag stops it first.
    for (int i = 0; i < 5'000'000 && !done.load(); ++i) {
      // An exchange is atomic: `sub` exists at every moment, as the folder or as the link, with no
      // gap in which it is missing.
      if (::renameat2(AT_FDCWD, folder.c_str(), AT_FDCWD, link.c_str(), RENAME_EXCHANGE) == 0) {
        swaps.fetch_add(1);
      }
    }
  });
  // Refused calls are expected while the link is in place, so only successes are counted and a
  // single failure proves nothing.
  int worked = 0;
  int outside_reads = 0;
  for (int i = 0; i < 400; ++i) {
    const std::string name = "sub/w" + std::to_string(i) + ".txt";
    worked += fs_write_in(workspace_, json{{"path", name}, {"content", "x"}}).has_value();
    const auto read = fs_read_in(workspace_, json{{"path", "sub/secret.txt"}});
    if (read) {
      ++worked;
      // A read that followed the link would return "outside\n" and be counted here.
      outside_reads += (*read)["content"] != "inside\n";
    }
    const std::string patch =
        "*** Begin Patch\n*** Add File: sub/p" + std::to_string(i) + ".txt\n+x\n*** End Patch\n";
    worked += apply_patch_in(workspace_, json{{"patch", patch}}).has_value();
  }
  // The flag has to be set before the join, or the join would wait for the swapper to use up its
  // whole count.
  done = true;
  swapper.join();

  // If no swap landed or no call succeeded, the checks that follow would hold without having
  // tested anything.
  EXPECT_GT(swaps.load(), 0);
  EXPECT_GT(worked, 0);
  EXPECT_EQ(outside_reads, 0);
  std::vector<std::string> outside_names;
  for (const auto& entry : fs::directory_iterator(outside_)) {
    outside_names.push_back(entry.path().filename().string());
  }
  // Any w or p file listed here, or a temporary one from a replacement, would mean a write had
  // followed the link.
  EXPECT_EQ(outside_names, std::vector<std::string>{"secret.txt"});
  EXPECT_EQ(read_file(outside_ / "secret.txt"), "outside\n");
}

// The system stops reading a path at its first NUL, so "nulpath\0.md" would
// write "nulpath" while the tool reported the other name: every tool that
// takes a path refuses one with a NUL, and nothing is written.
TEST_F(FileWorkersTest, APathWithANulByteIsRefusedByEveryTool) {
  // The length is given because a string built from the literal alone would end at the NUL: seven
  // letters, the NUL and three more characters make 11.
  const std::string path("nulpath\0.md", 11);
  const std::string refusal = "path contains a NUL byte";
  EXPECT_EQ(read_error(path), refusal);
  EXPECT_EQ(worker_error_text(fs_write_in(workspace_, json{{"path", path}, {"content", "x"}})),
            refusal);
  const std::string patch = "*** Begin Patch\n*** Add File: " + path + "\n+x\n*** End Patch\n";
  EXPECT_EQ(worker_error_text(apply_patch_in(workspace_, json{{"patch", patch}})), refusal);
  // An empty vault also rules out a file under the shortened name.
  EXPECT_TRUE(fs::is_empty(vault_));
}

// A hard link is no symbolic link, so the resolver does not refuse it. The outside file stays
// whole because the new bytes go to a new file that is renamed over the name in the vault; writing
// into the existing file would change both names.
TEST_F(FileWorkersTest, WritingAHardLinkNeverChangesTheFileOutside) {
  write(outside_ / "shared.txt", "outside\n");
  fs::create_hard_link(outside_ / "shared.txt", vault_ / "hard.txt");

  ASSERT_TRUE(fs_write_in(workspace_, json{{"path", "hard.txt"}, {"content", "inside\n"}}));
  EXPECT_EQ(read_file(vault_ / "hard.txt"), "inside\n");
  EXPECT_EQ(read_file(outside_ / "shared.txt"), "outside\n");

  // The first write made hard.txt a file of its own, so it has to be linked again before the patch
  // is tried.
  fs::remove(vault_ / "hard.txt");
  fs::create_hard_link(outside_ / "shared.txt", vault_ / "hard.txt");
  const std::string patch =
      "*** Begin Patch\n*** Update File: hard.txt\n-outside\n+patched\n*** End Patch\n";
  ASSERT_TRUE(apply_patch_in(workspace_, json{{"patch", patch}}));
  EXPECT_EQ(read_file(vault_ / "hard.txt"), "patched\n");
  EXPECT_EQ(read_file(outside_ / "shared.txt"), "outside\n");
}

TEST_F(FileWorkersTest, PatchAddsUpdatesAndDeletes) {
  write(vault_ / "doc.md", "one\ntwo\nthree\n");
  write(vault_ / "old.md", "gone\n");
  const std::string patch =
      "*** Begin Patch\n"
      "*** Add File: new/added.md\n+first\n+second\n"
      "*** Update File: doc.md\n one\n-two\n+2\n three\n"
      "*** Delete File: old.md\n"
      "*** End Patch\n";
  const auto result = apply_patch_in(workspace_, json{{"patch", patch}});
  ASSERT_TRUE(result) << result.error();
  // Paths come in the order of the patch, not sorted, and the deleted file is listed and counted
  // like the others. The missing folder `new` was made on the way.
  EXPECT_EQ(*result, json({{"absolutePaths",
                            {(vault_ / "new/added.md").string(), (vault_ / "doc.md").string(),
                             (vault_ / "old.md").string()}},
                           {"filesChanged", 3},
                           {"paths", {"new/added.md", "doc.md", "old.md"}}}));
  EXPECT_EQ(read_file(vault_ / "new/added.md"), "first\nsecond\n");
  EXPECT_EQ(read_file(vault_ / "doc.md"), "one\n2\nthree\n");
  EXPECT_FALSE(fs::exists(vault_ / "old.md"));
}

// Zero changes is a success, and both lists are empty arrays, not null.
TEST_F(FileWorkersTest, PatchWithoutChangesSucceeds) {
  EXPECT_EQ(
      apply_patch_in(workspace_, json{{"patch", "*** Begin Patch\n*** End Patch\n"}}),
      json({{"absolutePaths", json::array()}, {"filesChanged", 0}, {"paths", json::array()}}));
}

TEST_F(FileWorkersTest, PatchErrorsComeBackAsTheirTexts) {
  // This text lacks both markers, and the missing first one is what gets reported.
  EXPECT_EQ(worker_error_text(apply_patch_in(workspace_, json{{"patch", "hello"}})),
            "patch is missing `*** Begin Patch`");
  EXPECT_EQ(worker_error_text(apply_patch_in(workspace_, json{{"patch", "*** Begin Patch\n"}})),
            "patch is missing `*** End Patch`");
}

// The second of three changes looks for a line that second.md does not have. The first change
// stays, the second leaves its file as it was, and the third is not tried.
TEST_F(FileWorkersTest, APatchStoppedHalfWayKeepsEarlierChangesAndLeavesFilesWhole) {
  write(vault_ / "second.md", "alpha\nbeta\n");
  const std::string patch =
      "*** Begin Patch\n"
      "*** Add File: first.md\n+made\n"
      "*** Update File: second.md\n-not there\n+x\n"
      "*** Add File: third.md\n+never\n"
      "*** End Patch\n";
  EXPECT_EQ(worker_error_text(apply_patch_in(workspace_, json{{"patch", patch}})),
            "could not locate the context for an update to second.md");
  EXPECT_EQ(read_file(vault_ / "first.md"), "made\n");
  EXPECT_EQ(read_file(vault_ / "second.md"), "alpha\nbeta\n");
  EXPECT_FALSE(fs::exists(vault_ / "third.md"));
  // A replacement goes through a file written beside its target, so a stray name here would be one
  // that was not cleaned up.
  for (const auto& entry : fs::directory_iterator(vault_)) {
    EXPECT_TRUE(entry.path().filename() == "first.md" || entry.path().filename() == "second.md")
        << "left behind: " << entry.path();
  }
}

// The update comes first and would succeed by itself, so kept.md can stay unchanged only if all
// paths are resolved before the first change is made. The patch in the test above fails later,
// while being applied, and so keeps its earlier change.
TEST_F(FileWorkersTest, APatchWithOneRefusedPathChangesNothing) {
  write(vault_ / "kept.md", "kept\n");
  const std::string patch =
      "*** Begin Patch\n"
      "*** Update File: kept.md\n-kept\n+changed\n"
      "*** Add File: ../outside/escaped.md\n+x\n"
      "*** End Patch\n";
  EXPECT_EQ(worker_error_text(apply_patch_in(workspace_, json{{"patch", patch}})),
            "path escapes the workspace");
  EXPECT_EQ(read_file(vault_ / "kept.md"), "kept\n");
  EXPECT_FALSE(fs::exists(outside_ / "escaped.md"));
}

}  // namespace
}  // namespace tavolen::core::file_tools
