// The file methods that hand a file to the desktop ("fs/openExternal",
// "fs/reveal") and render its preview ("fs/previewImage"), with a recording
// opener and scripted renderers in place of the desktop's programs.

#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/use_future.hpp>
#include <filesystem>
#include <future>
#include <string>
#include <vector>

#include "core/files/base64_data.h"
#include "core/files/file_methods.h"
#include "jsonrpc/json_writer.h"
#include "testing/temp_dir.h"
#include "testing/whole_file.h"

namespace tavolen::core::files {
namespace {

namespace fs = std::filesystem;
using jsonrpc::Value;
using server::RequestResult;
using tavolen::testing::TempDir;
using namespace std::string_literals;

// The desktop as the tests see it: every call, in order.
class RecordingOpener final : public desktop_open::DesktopOpener {
 public:
  std::expected<void, Error> open_with_default_app(const fs::path& path) override {
    return noted("open " + path.string());
  }
  std::expected<void, Error> reveal_in_file_manager(const fs::path& path) override {
    return noted("reveal " + path.string());
  }
  std::vector<std::string> calls;
  // When set, each call still gets recorded but then fails with this text as an internal error.
  std::optional<std::string> failure;

 private:
  // Records first and fails second, so a test can count attempts that failed.
  std::expected<void, Error> noted(std::string call) {
    calls.push_back(std::move(call));
    if (failure) return std::unexpected(Error::internal(*failure));
    return {};
  }
};

// Creates the parent folders first, so a test can write a nested path such as docs/a.md in one
// step.
void handoff_put(const fs::path& path, std::string_view bytes) {
  fs::create_directories(path.parent_path());
  tavolen::testing::write_file(path, bytes);
}

// A script standing in for the preview renderer.
fs::path handoff_script(const fs::path& path, const std::string& body) {
  handoff_put(path, "#!/bin/sh\n" + body);
  // The script is started as a program through its "#!" line, which needs the execute permission.
  fs::permissions(path, fs::perms::owner_all);
  return path;
}

// Flattens success and failure into one string, so a test can compare a whole outcome at once:
// "null" for an empty success, "-32602 empty path" for an error.
std::string handoff_text(const RequestResult& result) {
  if (result) return jsonrpc::write_json(*result);
  return std::to_string(result.error().code) + " " + result.error().message;
}

// Begins with the eight bytes of the PNG signature. What follows is no image data, which is enough
// here because the scripted renderers never decode it.
const std::string kPngHead = "\x89PNG\r\n\x1A\n"s + "rest of it";

// Gives each test its own temporary folder with a vault inside, which the path guard takes as its
// root. Tests adjust `opener_` or `deps_` first and then send a request through call(), answer()
// or preview().
class FileHandoffTest : public ::testing::Test {
 protected:
  FileHandoffTest() {
    fs::create_directories(vault());
    deps_.guard.vault_root = vault();
    deps_.desktop_opener = opener_;
  }

  fs::path vault() const { return temp_.path() / "vault"; }

  // Binds the methods anew for each request, so a renderer set between two requests takes effect
  // for the second.
  RequestResult call(std::string method, const Value& params) {
    server::MethodTable methods;
    bind_file_methods(methods, deps_);
    boost::asio::io_context context;
    auto future = boost::asio::co_spawn(context, methods.call(std::move(method), params),
                                        boost::asio::use_future);
    // Runs the coroutine on this thread and returns once no work is left, so the future is ready
    // when it is read.
    context.run();
    return future.get();
  }
  std::string answer(std::string method, const Value& params) {
    return handoff_text(call(std::move(method), params));
  }
  std::string preview(const fs::path& path) { return answer("fs/previewImage", {{"path", path}}); }

  // A renderer that notes its arguments, then runs `then`.
  void use_renderer(const std::string& then,
                    std::chrono::steady_clock::duration timeout = std::chrono::seconds(5)) {
    // The script's first command appends its arguments to the log as one line, so one run leaves
    // one line. With the arguments "-t -s 1000 -o FOLDER FILE", `then` finds the output folder in
    // $5.
    const auto script = handoff_script(
        temp_.path() / "renderer", "printf '%s\\n' \"$*\" >> '" + runs().string() + "'\n" + then);
    deps_.preview_renderer = PreviewRenderer{script, timeout};
  }
  fs::path runs() const { return temp_.path() / "renderer-runs"; }
  std::vector<std::string> renderer_runs() const {
    std::vector<std::string> lines;
    // No log means that the renderer was never started, which counts as zero runs.
    if (!fs::exists(runs())) return lines;
    std::istringstream text(tavolen::testing::read_file(runs()));
    for (std::string line; std::getline(text, line);) lines.push_back(line);
    return lines;
  }

  TempDir temp_;
  // Shared with `deps_`, so a test can still read the recorded calls after the request has ended.
  std::shared_ptr<RecordingOpener> opener_ = std::make_shared<RecordingOpener>();
  // The opener is filled in by the constructor body. Tests that expect a rendering replace the
  // default program with a script.
  FileDeps deps_{.desktop_opener = nullptr, .preview_renderer = {default_preview_program()}};
};

TEST_F(FileHandoffTest, OpenAndRevealHandTheGuardedPathToTheDesktop) {
  handoff_put(vault() / "docs" / "a.md", "a");
  // A relative path is taken from the vault, and its ".." is resolved before the opener sees it.
  EXPECT_EQ(answer("fs/openExternal", {{"path", "docs/../docs/a.md"}}), "null");
  EXPECT_EQ(answer("fs/reveal", {{"path", (vault() / "docs" / "a.md").string()}}), "null");
  // Revealing works for a folder as well as for a file.
  EXPECT_EQ(answer("fs/reveal", {{"path", "docs"}}), "null");
  EXPECT_EQ(opener_->calls,
            (std::vector<std::string>{"open " + (vault() / "docs" / "a.md").string(),
                                      "reveal " + (vault() / "docs" / "a.md").string(),
                                      "reveal " + (vault() / "docs").string()}));
}

TEST_F(FileHandoffTest, OpenAndRevealRefuseWithoutCallingTheDesktop) {
  // The link lies inside the vault but leads out of it, so the spelling of a path through it does
  // not show the escape.
  fs::create_symlink("/etc", vault() / "etc-link");
  struct Case {
    Value params;
    std::string answer;
  };
  // Bad parameters and escaping paths give -32602, while a path that is allowed but has no file
  // behind it gives -32603.
  const std::vector<Case> cases = {
      {Value::object(), "-32602 missing `path`"},
      {{{"path", 7}}, "-32602 missing `path`"},
      {{{"path", "  "}}, "-32602 empty path"},
      {{{"path", "../outside.md"}}, "-32602 path escapes the workspace"},
      {{{"path", "/etc/hostname"}}, "-32602 path escapes the workspace"},
      {{{"path", "etc-link/hostname"}}, "-32602 path escapes the workspace (symlink)"},
      {{{"path", "gone.md"}}, "-32603 This file no longer exists on disk."},
  };
  for (const char* method : {"fs/openExternal", "fs/reveal"}) {
    for (const auto& c : cases) EXPECT_EQ(answer(method, c.params), c.answer) << method;
  }
  // Seven cases through two methods make fourteen requests, and none of them may reach the opener.
  EXPECT_TRUE(opener_->calls.empty());
}

TEST_F(FileHandoffTest, ADesktopThatCannotOpenTheFileIsAnInternalError) {
  handoff_put(vault() / "a.odd", "x");
  opener_->failure = "No application is registered as handling this file";
  // The opener's own text has to arrive unchanged behind the code for an internal error.
  EXPECT_EQ(answer("fs/openExternal", {{"path", "a.odd"}}),
            "-32603 No application is registered as handling this file");
  // One recorded call also shows that a failed open is not tried again.
  EXPECT_EQ(opener_->calls.size(), 1u);
}

TEST_F(FileHandoffTest, APreviewIsTheRenderedPngAsADataUrl) {
  // The renderer leaves a PNG (here any bytes) in the folder it is given.
  use_renderer("printf 'rendered' > \"$5/still.png\"\nprintf 'x' > \"$5/note.txt\"\n");
  // The upper-case extension checks that the file's kind is found regardless of case.
  handoff_put(vault() / "photo.PNG", kPngHead);
  handoff_put(vault() / "poster.ai", "%PDF-1.4\n");
  // The header contains zero bytes. The `s` suffix keeps them; as a plain literal the text would
  // end at the first one.
  handoff_put(vault() / "dot.webp", "RIFF\x24\x00\x00\x00WEBPVP8L"s);

  // Built from the bytes of still.png alone, so the note.txt lying next to it must not find its
  // way into the answer.
  const std::string image = "data:image/png;base64," + encode_base64("rendered");
  EXPECT_EQ(preview(vault() / "photo.PNG"),
            jsonrpc::write_json(Value{{"image", image}, {"media", false}, {"paged", false}}));
  // The .ai file has a PDF head and is reported as paged, unlike the two plain images.
  EXPECT_EQ(preview("poster.ai"),
            jsonrpc::write_json(Value{{"image", image}, {"media", false}, {"paged", true}}));
  EXPECT_EQ(preview("dot.webp"),
            jsonrpc::write_json(Value{{"image", image}, {"media", false}, {"paged", false}}));
  const auto runs = renderer_runs();
  ASSERT_EQ(runs.size(), 3u);
  // -t -s 1000 -o <a fresh folder> <the resolved path>
  const std::string prefix = "-t -s 1000 -o ";
  ASSERT_TRUE(runs[0].starts_with(prefix)) << runs[0];
  EXPECT_TRUE(runs[0].ends_with(" " + (vault() / "photo.PNG").string())) << runs[0];
  // The folder is the text between the prefix and the next space, which relies on its path having
  // no space in it.
  const fs::path folder =
      runs[0].substr(prefix.size(), runs[0].find(' ', prefix.size()) - prefix.size());
  EXPECT_FALSE(fs::exists(folder)) << "the render folder is removed afterwards";
  EXPECT_NE(runs[0], runs[1]);
}

// The renderer decodes files the model may have written: it gets the
// application's environment without the provider keys (and other secrets).
TEST_F(FileHandoffTest, TheRendererGetsNoProviderKeys) {
  const fs::path record = temp_.path() / "renderer-environment";
  // The script writes its whole environment to the record, one NAME=value per line, before it
  // leaves its picture.
  use_renderer("env > '" + record.string() + "'\nprintf 'rendered' > \"$5/still.png\"\n");
  handoff_put(vault() / "poster.ai", "%PDF-1.4\n");
  const char* keys[] = {"ANTHROPIC_API_KEY", "OPENAI_API_KEY", "GEMINI_API_KEY", "GOOGLE_API_KEY"};
  // Set in the test's own process, because the renderer's environment is derived from it.
  for (const char* name : keys) ::setenv(name, "sk-secret-value", 1);
  ::setenv("TAVOLEN_PREVIEW_KEEP", "kept", 1);
  const std::string answered = preview("poster.ai");
  // Cleared before the first assertion, so a failing check cannot leave the variables set for
  // later tests.
  for (const char* name : keys) ::unsetenv(name);
  ::unsetenv("TAVOLEN_PREVIEW_KEEP");

  EXPECT_TRUE(answered.starts_with("{\"image\":\"data:image/png;base64,")) << answered;
  ASSERT_TRUE(fs::exists(record)) << "the renderer never ran";
  const std::string env = tavolen::testing::read_file(record);
  // Without this check, a renderer started with an empty environment would pass too.
  EXPECT_NE(env.find("TAVOLEN_PREVIEW_KEEP=kept\n"), std::string::npos) << env;
  for (const char* name : keys) {
    EXPECT_EQ(env.find(std::string(name) + "="), std::string::npos) << name;
  }
  // Searching for the value also catches a key passed on under some other name.
  EXPECT_EQ(env.find("sk-secret-value"), std::string::npos);
}

TEST_F(FileHandoffTest, FilesThatCannotBePreviewedAreRefusedBeforeAnyRendering) {
  use_renderer("printf 'rendered' > \"$5/still.png\"\n");
  // 64 MiB, that is 64 * 1024 * 1024 bytes.
  constexpr std::uint64_t limit = 67'108'864;
  const auto sized = [&](const char* name, std::uint64_t size) {
    // The PNG head stays in place when the file is resized, so a refusal can come from the size
    // alone.
    handoff_put(vault() / name, kPngHead);
    fs::resize_file(vault() / name, size);  // sparse: no real bytes written
  };
  sized("too-large.png", limit + 1);
  handoff_put(vault() / "empty.png", "");
  handoff_put(vault() / "doc.pdf", "%PDF-1.7");
  handoff_put(vault() / "noext", kPngHead);
  // From here to fake.png the content does not bear out the extension: plain text as .docx, a
  // single byte as .mp3 and a GIF head as .png.
  handoff_put(vault() / "letter.docx", "Dear reader, this is plain text.");
  handoff_put(vault() / "short.mp3", "\xFF");
  handoff_put(vault() / "fake.png", "GIF89a");
  // Kinds with a true head that no renderer of this system draws.
  handoff_put(vault() / "deck.pptx", "PK\x03\x04 zipped");
  handoff_put(vault() / "report.docx", "PK\x03\x04 zipped");
  handoff_put(vault() / "talk.key", "PK\x03\x04 zipped");
  handoff_put(vault() / "sheet.xls", "\xD0\xCF\x11\xE0\xA1\xB1\x1A\xE1 rest"s);
  handoff_put(vault() / "layers.psd", "8BPS");
  handoff_put(vault() / "song.mp3", "\xFF\xFB");
  // Written as two literals because the "f" of "ftyp" is a hex digit and would otherwise be read
  // as part of \x18. The `s` suffix keeps the leading zero bytes.
  handoff_put(vault() / "clip.mp4",
              "\x00\x00\x00\x18"
              "ftypisom"s);
  handoff_put(vault() / "old.ai", "%!PS-Adobe-3.0");

  const std::string none = "-32603 No preview is available for this file.";
  // A missing file and one that is too large have messages of their own; the files in the loop
  // below share a single one.
  EXPECT_EQ(preview("gone.png"), "-32603 This file no longer exists on disk.");
  EXPECT_EQ(preview("too-large.png"), "-32603 This file is too large to preview.");
  for (const char* name :
       {"empty.png", "doc.pdf", "noext", "letter.docx", "short.mp3", "fake.png", "deck.pptx",
        "report.docx", "talk.key", "sheet.xls", "layers.psd", "song.mp3", "clip.mp4", "old.ai"}) {
    EXPECT_EQ(preview(name), none) << name;
  }
  EXPECT_EQ(preview("../x.png"), "-32602 path escapes the workspace");
  EXPECT_EQ(answer("fs/previewImage", Value::object()), "-32602 missing `path`");
  // The script logs each start, so an empty log shows that the refusals came before any rendering.
  EXPECT_TRUE(renderer_runs().empty());

  // The limit itself is allowed.
  sized("at-limit.png", limit);
  // The ten characters end with the opening quote of the value, so they match a string but not
  // null.
  EXPECT_EQ(preview("at-limit.png").substr(0, 10), R"({"image":")");
  EXPECT_EQ(renderer_runs().size(), 1u);
}

TEST_F(FileHandoffTest, ARendererThatLeavesNoPngOrCannotStartGivesNoPreview) {
  handoff_put(vault() / "photo.png", kPngHead);
  // The script ends without writing a picture, so there is nothing to send back.
  use_renderer("exit 1\n");
  EXPECT_EQ(preview("photo.png"), "-32603 No preview is available for this file.");
  deps_.preview_renderer = PreviewRenderer{temp_.path() / "no-such-renderer"};
  const auto missing_program = call("fs/previewImage", {{"path", "photo.png"}});
  ASSERT_FALSE(missing_program);
  EXPECT_EQ(missing_program.error().code, -32603);
  // The code is the same as for a missing picture, but the message must differ, so that a program
  // that cannot start can be told apart. Its exact wording is left open.
  EXPECT_NE(missing_program.error().message, "No preview is available for this file.");
}

TEST_F(FileHandoffTest, ARenderingThatHangsIsKilledAndItsFolderRemoved) {
  handoff_put(vault() / "photo.png", kPngHead);
  // With `exec` the sleep takes the place of the shell, so killing the started process ends the
  // sleep itself and leaves no child behind.
  use_renderer("exec sleep 30\n", std::chrono::milliseconds(200));
  const auto started = std::chrono::steady_clock::now();
  EXPECT_EQ(preview("photo.png"), "-32603 Rendering a preview of this file took too long.");
  // Ten seconds leave room for a slow machine yet stay well below the sleep of 30, so passing
  // means that the sleep was not waited for.
  EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(10));
  const auto runs = renderer_runs();
  ASSERT_EQ(runs.size(), 1u);
  // 14 is the length of "-t -s 1000 -o ", after which the folder's path begins.
  const std::string folder = runs[0].substr(14, runs[0].find(' ', 14) - 14);
  EXPECT_FALSE(fs::exists(folder)) << folder;
}

TEST_F(FileHandoffTest, AtMostThreeRenderingsRunAtOnce) {
  // Each rendering marks its start and end; four previews are asked at once.
  const fs::path log = temp_.path() / "overlap";
  // The pause between the two marks keeps a rendering open long enough for the others to overlap
  // with it.
  use_renderer("echo + >> '" + log.string() + "'\nsleep 0.3\necho - >> '" + log.string() +
               "'\nprintf x > \"$5/a.png\"\n");
  for (int i = 0; i < 4; ++i) handoff_put(vault() / ("p" + std::to_string(i) + ".png"), kPngHead);
  // The call() helper finishes one request before it returns, so this test puts all four on one
  // context before running it.
  server::MethodTable methods;
  bind_file_methods(methods, deps_);
  boost::asio::io_context context;
  std::vector<std::future<RequestResult>> answers;
  answers.reserve(4);
  for (int i = 0; i < 4; ++i) {
    answers.push_back(boost::asio::co_spawn(
        context, methods.call("fs/previewImage", Value{{"path", "p" + std::to_string(i) + ".png"}}),
        boost::asio::use_future));
  }
  context.run();
  // The fourth request has to wait for its turn and succeed, not be refused.
  for (auto& answered : answers) EXPECT_TRUE(answered.get().has_value());
  int running = 0;
  int most = 0;
  // Replays the marks in the order they were written. For "+++-+---" the count goes 1, 2, 3, 2, 3,
  // 2, 1, 0, so the peak is 3; the newlines are skipped.
  for (const char mark : tavolen::testing::read_file(log)) {
    if (mark == '+') most = std::max(most, ++running);
    if (mark == '-') --running;
  }
  // An exact match also fails when the renderings run one after another, which would give a peak
  // of 1.
  EXPECT_EQ(most, 3);
}

}  // namespace
}  // namespace tavolen::core::files
