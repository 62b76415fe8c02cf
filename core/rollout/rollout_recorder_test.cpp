/*
 * Runs the recorder against real files, a FIFO and /dev/full, and compares what ends up there with
 * expected lines and messages. A typical case creates or resumes a transcript, queues items, then
 * drops the last handle through finish() and reads the file. That order matters because record()
 * only queues: before a flush, an answered read or the writer's end, the file may still be
 * growing. The first fixture blocks on a runtime, while the second drives an io_context by hand so
 * that the order of queued commands is known. Two cases lower the process's file size limit and
 * restore it before they go on.
 */
#include "core/rollout/rollout_recorder.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/use_future.hpp>
#include <csignal>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "core/rollout/io_error_kind.h"
#include "core/rollout/rollout_line_writer.h"
#include "runtime/runtime.h"
#include "runtime/task.h"
#include "testing/file_in_the_way.h"
#include "testing/gzip_text.h"
#include "testing/temp_dir.h"
#include "testing/whole_file.h"

namespace tavolen::core::rollout {
namespace {

using Json = nlohmann::json;
using protocol::ThreadId;
using runtime::Awaitable;

// The two empty optionals have no counterpart in kMetaLine: an absent member is left out of the
// line, not written as null.
const SessionMeta kRecorderMeta{ThreadId("th_r"), "app", 1700000000000, std::nullopt, std::nullopt};
// Spelled out by hand, not built by the encoder, so a changed member order or spacing fails the
// comparison. It has to agree with kRecorderMeta, because tests also write it as the head of their
// own files and expect that meta back.
const std::string kMetaLine =
    R"({"kind":"meta","threadId":"th_r","source":"app","createdAt":1700000000000})"
    "\n";

RolloutItem user(std::string text) { return RolloutItem::UserMessage{std::move(text)}; }

// A list of user messages (built by a call: g++ 12 cannot build a braced
// list of them inside a coroutine's co_await).
template <class... Texts>
std::vector<RolloutItem> users(Texts... texts) {
  // The fold below pushes from left to right, so the list keeps the order of the arguments.
  // Without arguments the list is empty, which one case uses to queue a command that writes
  // nothing.
  std::vector<RolloutItem> list;
  (list.push_back(user(std::string(std::move(texts)))), ...);
  return list;
}

// Adds the line feed that the encoder leaves out, just as the recorder does before writing, so
// results can be joined straight into an expected file text.
std::string line_of(RolloutItem item) { return encode_rollout_line(RolloutLine{item}) + "\n"; }

// Gives "ok" or the error code's text and the message joined by a colon, for instance "broken
// pipe: rollout writer stopped". The first half comes from the code's category, so the expected
// strings check the error kind as well.
std::string failure(const std::expected<void, IoError>& result) {
  return result ? "ok" : result.error().code.message() + ": " + result.error().message;
}

// Drops the last handle and waits until the writer has carried out what was
// queued and ended.
Awaitable<void> finish(std::optional<RolloutRecorder>& recorder) {
  // Checked by hand because the fatal ASSERT macros contain a plain return, which a coroutine does
  // not allow.
  if (!recorder) {
    ADD_FAILURE() << "no recorder to finish";
    co_return;
  }
  // Taken before the reset, since the end signal is reached through the recorder and the wait
  // needs it afterwards.
  auto end = recorder->writer_end();
  // This ends the writer only when no other copy of the handle is left. With one still held, the
  // channel stays open and the wait below would not return.
  recorder.reset();
  co_await end->wait();
}

// The failure of an operation that is expected to fail; none when it
// succeeded after all.
template <class T>
Awaitable<std::optional<IoError>> error_of(Awaitable<std::expected<T, IoError>> work) {
  // The outcome is turned round: an empty optional means the operation succeeded, which callers
  // report as the failure of their test.
  auto result = co_await std::move(work);
  if (result) co_return std::nullopt;
  co_return std::move(result).error();
}

// A resume's outcome without its error (an io_context future needs a value
// it can make empty).
Awaitable<std::optional<RolloutRecorder::Resumed>> resumed_or_none(
    std::filesystem::path path, std::shared_ptr<TranscriptHistory> known = nullptr) {
  auto resumed = co_await RolloutRecorder::resume(std::move(path), std::move(known));
  if (!resumed) co_return std::nullopt;
  co_return std::move(*resumed);
}

class RolloutRecorderTest : public ::testing::Test {
 protected:
  // Blocks until the work is done. Tests pass a capturing coroutine lambda called in place; the
  // closure is a temporary that lives to the end of the full expression, so its captures stay
  // valid while run() blocks. Keeping the awaitable and running it in a later statement would
  // leave the coroutine using a destroyed closure.
  template <class T>
  T run(Awaitable<T> work) {
    return runtime_.block_on(std::move(work));
  }
  std::filesystem::path file(const std::string& name) const { return dir_.path() / name; }

  testing::TempDir dir_;
  // Declared after dir_ and therefore destroyed before it, so the runtime is gone by the time the
  // temporary directory object goes.
  runtime::Runtime runtime_{2};
};

TEST_F(RolloutRecorderTest, CreateWritesTheMetaLineAndRecordAppendsExactLines) {
  // Neither parent folder exists yet, so create has to make both.
  const auto path = file("nested/deeper/th_r.jsonl");
  const std::string text = run([&]() -> Awaitable<std::string> {
    auto created = co_await RolloutRecorder::create(path, kRecorderMeta);
    EXPECT_TRUE(created.has_value());
    std::optional<RolloutRecorder> recorder(std::move(*created));
    EXPECT_EQ(recorder->path(), path);
    // The meta line is in the file before anything is recorded.
    EXPECT_EQ(testing::read_file(path), kMetaLine);

    // The input names "b" before "a", while the expected line below has "a" first: objects nested
    // in an item are written in key order, not in the order they were given.
    std::vector<RolloutItem> items = {
        user("hi"), RolloutItem::ToolCall{"tu_1", "fs_read", Json::parse(R"({"b":1,"a":"x"})")},
        RolloutItem::ToolResult{"tu_1", "done", false}};
    {
      const std::string outcome = failure(co_await recorder->record(std::move(items)));
      EXPECT_EQ(outcome, "ok");
    }
    {
      const std::string outcome = failure(co_await recorder->record(users()));
      EXPECT_EQ(outcome, "ok");
    }  // writes nothing
    {
      const std::string outcome = failure(co_await recorder->flush());
      EXPECT_EQ(outcome, "ok");
    }
    // Read while the writer is still alive: the answered flush alone has to guarantee that the
    // lines are in the file. The same text is compared again after the writer has closed it.
    std::string after_flush = testing::read_file(path);
    co_await finish(recorder);
    co_return after_flush;
  }());
  EXPECT_EQ(
      text,
      kMetaLine +
          R"({"kind":"item","type":"user_message","content":"hi"})"
          "\n"
          R"({"kind":"item","type":"tool_call","tool_use_id":"tu_1","name":"fs_read","input":{"a":"x","b":1}})"
          "\n"
          R"({"kind":"item","type":"tool_result","tool_use_id":"tu_1","content":"done","is_error":false})"
          "\n");
  EXPECT_EQ(testing::read_file(path), text);  // the final flush adds nothing
}

TEST_F(RolloutRecorderTest, CreateTruncatesAFileOfTheSameName) {
  const auto path = file("th_r.jsonl");
  // Much longer than the meta line, so leftover bytes would show if create wrote over the start
  // without truncating.
  testing::write_file(path, std::string(5000, 'x'));
  run([&]() -> Awaitable<void> {
    auto created = co_await RolloutRecorder::create(path, kRecorderMeta);
    std::optional<RolloutRecorder> recorder(std::move(*created));
    co_await finish(recorder);
  }());
  EXPECT_EQ(testing::read_file(path), kMetaLine);
}

TEST_F(RolloutRecorderTest, CreateReportsAFolderThatCannotBeMade) {
  // The helper hands back the error code that create is expected to report. An empty code would
  // leave nothing to compare with, hence the check that follows.
  const std::error_code in_the_way = testing::put_file_in_the_way(file("blocker"));
  ASSERT_TRUE(in_the_way);
  auto created = run(error_of(RolloutRecorder::create(file("blocker/th_r.jsonl"), kRecorderMeta)));
  // FAIL() returns from the test, so the optional is dereferenced only when it holds an error.
  if (!created) FAIL() << "the transcript was created after all";
  EXPECT_EQ(created->code, in_the_way);
}

TEST_F(RolloutRecorderTest, QueuedItemsReachTheFileAfterTheLastHandleIsDropped) {
  const auto path = file("th_r.jsonl");
  run([&]() -> Awaitable<void> {
    auto created = co_await RolloutRecorder::create(path, kRecorderMeta);
    std::optional<RolloutRecorder> recorder(std::move(*created));
    for (int i = 0; i < 50; ++i) {
      {
        const std::string outcome =
            failure(co_await recorder->record(users("m" + std::to_string(i))));
        EXPECT_EQ(outcome, "ok");
      }
    }
    // No flush was queued: closing the channel must by itself let the writer work through what is
    // left before it ends.
    co_await finish(recorder);
  }());
  auto read = read_rollout_lines(path);
  ASSERT_TRUE(read.has_value());
  ASSERT_EQ(read->items.size(), 50u);
  // With 50 items in all, "m49" in the last place shows that the end of the queue was neither
  // dropped nor moved forward.
  EXPECT_EQ(read->items[49], user("m49"));
}

TEST_F(RolloutRecorderTest, ResumeReturnsTheTranscriptAndAppendsToIt) {
  const auto path = file("th_r.jsonl");
  testing::write_file(path, kMetaLine + line_of(user("before")));
  run([&]() -> Awaitable<void> {
    auto resumed = co_await RolloutRecorder::resume(path);
    EXPECT_TRUE(resumed.has_value());
    // Taken before anything is recorded, because the history grows with each item written and
    // would later hold "after" too.
    const RolloutContents held = resumed->history->snapshot();
    EXPECT_EQ(held.meta, kRecorderMeta);
    EXPECT_EQ(held.items, std::vector<RolloutItem>{user("before")});
    // Moved, not copied: a handle left behind in `resumed` would keep the writer going, and
    // finish() would wait for an end that does not come.
    std::optional<RolloutRecorder> recorder(std::move(resumed->recorder));
    {
      const std::string outcome = failure(co_await recorder->record(users("after")));
      EXPECT_EQ(outcome, "ok");
    }
    co_await finish(recorder);
  }());
  EXPECT_EQ(testing::read_file(path), kMetaLine + line_of(user("before")) + line_of(user("after")));
}

// Resumes `path` with `known` and lets the writer end at once; the history
// the writer kept (none when the resume failed).
Awaitable<std::shared_ptr<TranscriptHistory>> reopen(std::filesystem::path path,
                                                     std::shared_ptr<TranscriptHistory> known) {
  auto resumed = co_await RolloutRecorder::resume(std::move(path), std::move(known));
  if (!resumed) co_return nullptr;
  std::optional<RolloutRecorder> recorder(std::move(resumed->recorder));
  co_await finish(recorder);
  // Returned only after the writer has ended, when end_writing() has given the history the file's
  // final stamp. A later resume compares the file with that stamp.
  co_return resumed->history;
}

TEST_F(RolloutRecorderTest, TheHistoryFollowsEveryWriteButKeepsNoModelRequest) {
  const auto path = file("th_r.jsonl");
  const RolloutContents held = run([&]() -> Awaitable<RolloutContents> {
    auto created = co_await RolloutRecorder::create(path, kRecorderMeta);
    std::optional<RolloutRecorder> recorder(std::move(*created));
    // The model request stands between two other items, so the test also shows that leaving it out
    // of the history does not disturb its neighbours.
    std::vector<RolloutItem> items = {user("hi"), RolloutItem::ModelRequest{Json{{"model", "m"}}},
                                      RolloutItem::AssistantMessage{"hello"}};
    co_await recorder->record(std::move(items));
    // The request travels through the same queue as the record, so it is answered after the three
    // items are written and needs no flush before it.
    auto history = co_await recorder->history();
    co_await finish(recorder);
    // A failed history() becomes empty contents, which the comparisons below then report, instead
    // of an exception from value().
    co_return history.value_or(RolloutContents{});
  }());
  EXPECT_EQ(held.meta, kRecorderMeta);
  EXPECT_EQ(held.items,
            (std::vector<RolloutItem>{user("hi"), RolloutItem::AssistantMessage{"hello"}}));
  // The file keeps the model request all the same.
  EXPECT_EQ(read_rollout_lines(path).value().items.size(), 3u);
}

// Each row changes the file or the history between two writers and says whether the second resume
// may go on with the very same history object.
TEST_F(RolloutRecorderTest, AKeptHistoryIsTakenOverOnlyWhileTheFileIsAsItsWriterLeftIt) {
  const struct {
    const char* change;
    std::function<void(const std::filesystem::path&, TranscriptHistory&)> apply;
    bool taken_over;
  } cases[] = {
      {"unchanged", [](const auto&, auto&) {}, true},
      {"a line appended",
       [](const auto& path, auto&) {
         testing::write_file(path, kMetaLine + line_of(user("one")) + line_of(user("two")));
       },
       false},
      {"same size, modified later",
       [](const auto& path, auto&) {
         // "ONE" takes as many bytes as "one", so the size stays the same and only the
         // modification time can give the edit away.
         testing::write_file(path, kMetaLine + line_of(user("ONE")));
         // UTIME_OMIT leaves the access time alone. The modification time is set to a fixed second
         // instead of relying on the clock, which might not have advanced noticeably between two
         // quick writes.
         const timespec later[2] = {{0, UTIME_OMIT}, {2'000'000'000, 0}};
         ::utimensat(AT_FDCWD, path.c_str(), later, 0);
       },
       false},
      {"replaced by another file",
       [](const auto& path, auto&) {
         const auto other = path.string() + ".new";
         // Same bytes and, after the next steps, the same modification time. What remains
         // different is the file itself, so the history must tell files apart by more than size
         // and time.
         testing::write_file(other, testing::read_file(path));
         struct stat old_status {};
         ::stat(path.c_str(), &old_status);
         const timespec same[2] = {old_status.st_atim, old_status.st_mtim};
         ::utimensat(AT_FDCWD, other.c_str(), same, 0);
         std::filesystem::rename(other, path);
       },
       false},
      {"forgotten", [](const auto&, auto& history) { history.forget(); }, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.change);
    const auto path = file("th_r.jsonl");
    // All rows share one path, so the file is written anew here to undo what the previous row did
    // to it.
    testing::write_file(path, kMetaLine + line_of(user("one")));
    // With no known history the first resume has to read the file. The history it returns is the
    // one the row's change is then tried against.
    auto first = run(reopen(path, nullptr));
    ASSERT_NE(first, nullptr);
    c.apply(path, *first);
    auto second = run(reopen(path, first));
    ASSERT_NE(second, nullptr);
    // Compares pointers, not contents: taking the history over returns the same object, while
    // reading the file again builds a new one.
    EXPECT_EQ(second == first, c.taken_over);
    // Either way the history holds what the file holds.
    EXPECT_EQ(second->snapshot(), read_rollout_lines(path).value());
  }
}

TEST_F(RolloutRecorderTest, AChangeThatKeepsSizeAndTimeIsNotReadAgain) {
  // The cost of keeping the history: an edit that leaves the file's size and
  // modification time as they were goes unseen.
  const auto path = file("th_r.jsonl");
  testing::write_file(path, kMetaLine + line_of(user("one")));
  auto first = run(reopen(path, nullptr));
  ASSERT_NE(first, nullptr);
  struct stat status {};
  ASSERT_EQ(::stat(path.c_str(), &status), 0);
  // The file now holds "ONE" although its old modification time is put back below. The last
  // expectation therefore asks for the outdated "one" on purpose.
  testing::write_file(path, kMetaLine + line_of(user("ONE")));
  const timespec same[2] = {status.st_atim, status.st_mtim};
  ASSERT_EQ(::utimensat(AT_FDCWD, path.c_str(), same, 0), 0);
  auto second = run(reopen(path, first));
  EXPECT_EQ(second, first);
  EXPECT_EQ(second->snapshot().items, std::vector<RolloutItem>{user("one")});
}

// A flush after a failed write is refused either way: dropped with the
// queue when it was queued before the write failed, or refused at once when
// the writer had already stopped.
bool refused_after_failed_write(const std::string& text) {
  return text == "broken pipe: rollout writer dropped ack" ||
         text == "broken pipe: rollout writer stopped";
}

TEST_F(RolloutRecorderTest, AFailedWriteIsNotAddedToTheHistoryAndTheNextWriterReadsTheFile) {
  const auto path = file("th_r.jsonl");
  testing::write_file(path, kMetaLine + line_of(user("kept")));
  auto opened = run(resumed_or_none(path));
  if (!opened) FAIL() << "the transcript did not resume";
  std::optional<RolloutRecorder> recorder(std::move(opened->recorder));
  const auto history = opened->history;
  const auto size_before = std::filesystem::file_size(path);

  struct rlimit saved {};
  ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &saved), 0);
  // A write beyond the limit raises SIGXFSZ, whose default action kills the process. With the
  // signal ignored, the write call fails and the recorder gets an error to handle.
  const auto previous_handler = std::signal(SIGXFSZ, SIG_IGN);
  // Only the soft limit is lowered. The hard limit keeps its value, so the old soft limit can be
  // set again without special rights.
  struct rlimit limited = saved;
  // The line for "fits" takes 55 bytes and goes in, leaving room for 945. The next line needs 4051
  // bytes, so it fails, and "after" is not tried since the writer stops at the first failed line.
  limited.rlim_cur = size_before + 1000;
  ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &limited), 0);
  const std::string flushed = run([&]() -> Awaitable<std::string> {
    co_await recorder->record(users("fits", std::string(4000, 'y'), "after"));
    co_return failure(co_await recorder->flush());
  }());
  ::setrlimit(RLIMIT_FSIZE, &saved);
  std::signal(SIGXFSZ, previous_handler);
  run(finish(recorder));

  EXPECT_TRUE(refused_after_failed_write(flushed)) << flushed;
  // The line that went in is in the history; the one that failed is not.
  EXPECT_EQ(history->snapshot(), read_rollout_lines(path).value());
  EXPECT_EQ(history->snapshot().items, (std::vector<RolloutItem>{user("kept"), user("fits")}));
  // After a failure the file, not the history, is what the next writer
  // starts from.
  auto reopened = run(resumed_or_none(path, history));
  if (!reopened) FAIL() << "the transcript did not resume again";
  EXPECT_NE(reopened->history, history);
  std::optional<RolloutRecorder> next(std::move(reopened->recorder));
  run(finish(next));
}

TEST_F(RolloutRecorderTest, ResumeEndsALastLineThatLacksItsLineFeed) {
  const auto path = file("th_r.jsonl");
  // A complete item missing only its last byte, the line feed. It still parses, so resume has to
  // keep it, unlike a torn line, and must end it before "next" is appended.
  const std::string unterminated =
      kMetaLine + line_of(user("last")).substr(0, line_of(user("last")).size() - 1);
  testing::write_file(path, unterminated);
  run([&]() -> Awaitable<void> {
    auto resumed = co_await RolloutRecorder::resume(path);
    EXPECT_TRUE(resumed.has_value());
    std::optional<RolloutRecorder> recorder(std::move(resumed->recorder));
    {
      const std::string outcome = failure(co_await recorder->record(users("next")));
      EXPECT_EQ(outcome, "ok");
    }
    co_await finish(recorder);
  }());
  auto read = read_rollout_lines(path);
  ASSERT_TRUE(read.has_value()) << read.error().message;
  EXPECT_EQ(read->items, (std::vector<RolloutItem>{user("last"), user("next")}));
}

TEST_F(RolloutRecorderTest, ResumeCutsOffATornLastLineKeepingACopyBesideTheFile) {
  const auto path = file("torn.jsonl");
  const std::string complete = kMetaLine + line_of(user("kept"));
  // The first tail stops inside a type name, the second right after a backslash in a string,
  // halfway through an escape.
  const std::vector<std::string> tails = {R"({"kind":"item","type":"user_mes)",
                                          R"({"kind":"item","type":"user_message","content":"\)"};
  for (std::size_t round = 0; round < tails.size(); ++round) {
    testing::write_file(path, complete + tails[round]);
    run([&]() -> Awaitable<void> {
      auto resumed = co_await RolloutRecorder::resume(path);
      EXPECT_TRUE(resumed.has_value()) << resumed.error().message;
      if (!resumed) co_return;
      EXPECT_EQ(resumed->history->snapshot().items, (std::vector<RolloutItem>{user("kept")}));
      std::optional<RolloutRecorder> recorder(std::move(resumed->recorder));
      EXPECT_EQ(failure(co_await recorder->record(users("next"))), "ok");
      co_await finish(recorder);
    }());
    // The next line starts where the torn one began, and the torn bytes
    // wait beside the transcript, one copy per repair.
    EXPECT_EQ(testing::read_file(path), complete + line_of(user("next")));
    // Both rounds repair the same path, so the second finds the first copy already there and has
    // to take the name with ".2" instead of overwriting it.
    const auto copy = round == 0 ? file("torn.jsonl.torn") : file("torn.jsonl.torn.2");
    EXPECT_EQ(testing::read_file(copy), tails[round]) << round;
    // Masked to the permission bits, the mode must be exactly 0600: the copy holds transcript text
    // and is readable by its owner only.
    EXPECT_EQ(std::filesystem::status(copy).permissions() & std::filesystem::perms::all,
              std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);
  }
}

TEST_F(RolloutRecorderTest, ResumeRefusesWhatItCannotSafelyAppendTo) {
  const std::string packed = testing::gzip_text(kMetaLine);
  testing::write_file(file("packed.jsonl.gz"), packed);

  auto gz_resume = run(error_of(RolloutRecorder::resume(file("packed.jsonl.gz"))));
  if (!gz_resume) FAIL() << "a compressed transcript was resumed";
  EXPECT_TRUE(is_kind(*gz_resume, IoErrorKind::kUnsupported));
  EXPECT_EQ(gz_resume->message,
            "cannot append to a gzip-compressed transcript: " + file("packed.jsonl.gz").string());
  // The refusal has to come before anything is appended, so the compressed bytes must be
  // unchanged.
  EXPECT_EQ(testing::read_file(file("packed.jsonl.gz")), packed);

  auto missing = run(error_of(RolloutRecorder::resume(file("missing.jsonl"))));
  if (!missing) FAIL() << "a missing transcript was resumed";
  EXPECT_EQ(missing->code, std::errc::no_such_file_or_directory);
  // Resuming must not create the file: an empty one left behind would turn a missing transcript
  // into one without a meta line.
  EXPECT_FALSE(std::filesystem::exists(file("missing.jsonl")));
}

TEST_F(RolloutRecorderTest, RefusesAValueNestedDeeperThanTheReaderTakes) {
  const auto path = file("th_r.jsonl");
  Json deepest_allowed = Json::array();
  // The empty array counts as depth 1 and the loop wraps it 125 times, which gives 126, the
  // deepest value an item may hold.
  for (int i = 1; i < 126; ++i) deepest_allowed = Json::array({deepest_allowed});
  std::vector<RolloutItem> mixed = users("kept back too");
  // One more array makes the depth 127, one too many. The plain message ahead of it must be held
  // back too, since the whole list is checked before any of it is queued.
  mixed.push_back(RolloutItem::ToolCall{"t", "n", Json::array({deepest_allowed})});
  // The body object itself counts as a level, so an array of depth 126 inside it also reaches 127.
  std::vector<RolloutItem> deep_request{
      RolloutItem::ModelRequest{Json::object({{"messages", deepest_allowed}})}};
  std::vector<RolloutItem> at_limit_call{RolloutItem::ToolCall{"t", "n", deepest_allowed}};
  run([&]() -> Awaitable<void> {
    auto created = co_await RolloutRecorder::create(path, kRecorderMeta);
    std::optional<RolloutRecorder> recorder(std::move(*created));
    auto refused = co_await recorder->record(std::move(mixed));
    EXPECT_FALSE(refused.has_value());
    EXPECT_TRUE(is_kind(refused.error(), IoErrorKind::kInvalidInput));
    const std::string too_deep = failure(co_await recorder->record(std::move(deep_request)));
    EXPECT_EQ(too_deep,
              "invalid input parameter: rollout item nests deeper than 126 levels; a transcript "
              "could not read it back");
    const std::string at_limit = failure(co_await recorder->record(std::move(at_limit_call)));
    EXPECT_EQ(at_limit, "ok");
    co_await finish(recorder);
  }());
  auto read = read_rollout_lines(path);
  ASSERT_TRUE(read.has_value()) << read.error().message;
  ASSERT_EQ(read->items.size(), 1u);  // only the item at the limit; nothing of the refused lists
  // Inside the line's own object the value reaches level 127, the last one the reader takes, and
  // it has to come back unchanged.
  EXPECT_EQ(std::get<RolloutItem::ToolCall>(read->items[0].value).input, deepest_allowed);
}

TEST_F(RolloutRecorderTest, ReadBackSeesEverythingQueuedBeforeIt) {
  const auto path = file("th_r.jsonl");
  auto read = run([&]() -> Awaitable<std::expected<RolloutContents, IoError>> {
    auto created = co_await RolloutRecorder::create(path, kRecorderMeta);
    std::optional<RolloutRecorder> recorder(std::move(*created));
    for (int i = 0; i < 20; ++i) co_await recorder->record(users(std::to_string(i)));
    // Queued behind the 20 records on the same channel, so the file is read only after their lines
    // are in it.
    auto contents = co_await recorder->read_back(path);
    co_await finish(recorder);
    co_return contents;
  }());
  ASSERT_TRUE(read.has_value());
  EXPECT_EQ(read->items.size(), 20u);
}

TEST_F(RolloutRecorderTest, ConcurrentRecordersOfOneWriterKeepEveryLineWhole) {
  const auto path = file("th_r.jsonl");
  constexpr int kTasks = 4;
  constexpr int kEach = 200;
  run([&]() -> Awaitable<void> {
    auto created = co_await RolloutRecorder::create(path, kRecorderMeta);
    std::optional<RolloutRecorder> recorder(std::move(*created));
    std::vector<runtime::Task<void>> tasks;
    for (int t = 0; t < kTasks; ++t) {
      // Captures nothing and takes its handle as a parameter: parameters live in the coroutine's
      // frame, whereas this lambda object is gone at the end of the loop pass while the task is
      // still running.
      auto work = [](RolloutRecorder copy, int task) -> Awaitable<void> {
        for (int i = 0; i < kEach; ++i) {
          std::string text = std::to_string(task) + ":" + std::to_string(i) + std::string(300, 'x');
          {
            const std::string outcome = failure(co_await copy.record(users(std::move(text))));
            EXPECT_EQ(outcome, "ok");
          }
          if (i % 10 == 9) {
            const std::string flushed = failure(co_await copy.flush());
            EXPECT_EQ(flushed, "ok");
          }
        }
      };
      auto executor = co_await boost::asio::this_coro::executor;
      tasks.push_back(runtime::spawn(executor, work(*recorder, t)));
    }
    // Joining first makes sure that all tasks have queued their last items and checked their
    // flushes before the writer is asked to end.
    for (auto& task : tasks) co_await task.join();
    co_await finish(recorder);
  }());
  auto read = read_rollout_lines(path);
  ASSERT_TRUE(read.has_value()) << read.error().message;
  ASSERT_EQ(read->items.size(), static_cast<std::size_t>(kTasks * kEach));
  std::vector<int> next(kTasks, 0);
  for (const RolloutItem& item : read->items) {
    const std::string& text = std::get<RolloutItem::UserMessage>(item.value).content;
    const int task = std::stoi(text.substr(0, text.find(':')));
    // std::stoi stops at the first character that is not a digit, so "2:17xxx" gives task 2 and
    // number 17, and next[2] must then be 17 before it moves on to 18. Tasks may interleave
    // freely, but each one's own items must keep their order.
    EXPECT_EQ(std::stoi(text.substr(text.find(':') + 1)), next[static_cast<std::size_t>(task)]++);
  }
}

// On a context the test runs itself, so what is queued before the writer
// first runs is known exactly.
class WriterOnOneThread : public ::testing::Test {
 protected:
  template <class T>
  T run(Awaitable<T> work) {
    auto done = boost::asio::co_spawn(io_, std::move(work), boost::asio::use_future);
    io_.run();
    // An io_context that ran out of work is stopped. Without the restart, a second run() would
    // return at once and get() would wait for a coroutine that was never resumed.
    io_.restart();
    return done.get();
  }
  boost::asio::io_context io_;
  testing::TempDir dir_;
};

TEST_F(WriterOnOneThread, AFailedWriteStopsTheWriterAndNoFlushBehindItSucceeds) {
  // Writes to /dev/full fail with "no space left on device", so the very first line is refused
  // without having to fill a disk.
  const int full = ::open("/dev/full", O_WRONLY | O_CLOEXEC);
  ASSERT_GE(full, 0);
  std::optional<RolloutRecorder> recorder =
      RolloutRecorder::spawn(io_.get_executor(), TranscriptFile::adopt(full), "/dev/full");
  const std::vector<std::string> outcomes = run([&]() -> Awaitable<std::vector<std::string>> {
    std::vector<std::string> seen;
    // Both commands are queued before the writer runs.
    seen.push_back(failure(co_await recorder->record(users("lost", "lost too"))));
    // Accepted into the queue before the write fails, then dropped unanswered, hence "dropped
    // ack". The "ok" of the record before it only says that its items were queued.
    seen.push_back(failure(co_await recorder->flush()));
    // The writer closes the channel before it drops the queued flush, so once that flush has
    // failed, this call is sure to find the writer stopped.
    seen.push_back(failure(co_await recorder->record(users("later"))));
    seen.push_back(failure(co_await recorder->flush()));
    co_return seen;
  }());
  EXPECT_EQ(outcomes, (std::vector<std::string>{"ok", "broken pipe: rollout writer dropped ack",
                                                "broken pipe: rollout writer stopped",
                                                "broken pipe: rollout writer stopped"}));
  EXPECT_TRUE(recorder->is_stopped());
  EXPECT_TRUE(recorder->writer_end()->ended());
}

TEST_F(WriterOnOneThread, AWriteCutShortLeavesNoTornLine) {
  const auto path = dir_.path() / "th_r.jsonl";
  testing::write_file(path, kMetaLine + line_of(user("kept")));
  const auto size_before = std::filesystem::file_size(path);

  // The file may grow by 1000 bytes more: a 4000-byte line goes in only
  // partly, and the next write call fails.
  struct rlimit saved {};
  ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &saved), 0);
  const auto previous_handler = std::signal(SIGXFSZ, SIG_IGN);
  struct rlimit limited = saved;
  limited.rlim_cur = size_before + 1000;
  ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &limited), 0);

  auto opened = TranscriptFile::open_for_append(path);
  ASSERT_TRUE(opened.has_value());
  std::optional<RolloutRecorder> recorder =
      RolloutRecorder::spawn(io_.get_executor(), std::move(*opened), path);
  const std::string flushed = run([&]() -> Awaitable<std::string> {
    // The first line needs 4051 bytes where only 1000 fit, so it is cut short. "after" would be
    // small enough for the limit but must not be written behind it.
    co_await recorder->record(users(std::string(4000, 'y'), "after"));
    co_return failure(co_await recorder->flush());
  }());
  ::setrlimit(RLIMIT_FSIZE, &saved);
  std::signal(SIGXFSZ, previous_handler);

  EXPECT_TRUE(refused_after_failed_write(flushed)) << flushed;
  // The part that did go in must be gone again, leaving the file exactly as it was before the
  // record.
  EXPECT_EQ(testing::read_file(path), kMetaLine + line_of(user("kept")));
  EXPECT_TRUE(read_rollout_lines(path).has_value());
}

TEST_F(WriterOnOneThread, RecordWaitsOnceTheChannelHolds256Commands) {
  const auto fifo = dir_.path() / "pipe";
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  // Opened without blocking because a plain open of a FIFO's read end waits for a writer, and the
  // write end is opened only afterwards by this same thread.
  const int read_end = ::open(fifo.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  ASSERT_GE(read_end, 0);
  const int write_end = ::open(fifo.c_str(), O_RDWR | O_CLOEXEC);
  ASSERT_GE(write_end, 0);
  ASSERT_EQ(::fcntl(read_end, F_SETFL, 0), 0);  // reads block from here on

  std::optional<RolloutRecorder> recorder =
      RolloutRecorder::spawn(io_.get_executor(), TranscriptFile::adopt(write_end), fifo);
  // A line larger than the pipe holds keeps the writer busy until the test
  // reads: the writer then takes no further commands.
  const std::string big(200'000, 'b');
  // The future is ready as soon as the command is queued, long before the line is written, so
  // get() below does not wait for the blocked writer.
  auto first = boost::asio::co_spawn(io_, recorder->record(users(big)), boost::asio::use_future);
  io_.poll();
  ASSERT_EQ(failure(first.get()), "ok");
  io_.poll();  // the writer takes the big line and blocks on it

  std::atomic<int> queued = 0;
  // The lambda is handed over uncalled: co_spawn keeps the function object while its coroutine
  // runs. Called in place, the closure would be destroyed at the end of this statement, with the
  // coroutine still using its captures.
  auto senders = boost::asio::co_spawn(
      io_,
      [&]() -> Awaitable<void> {
        // One more than the 256 slots. The big line's command has already left the queue, so all
        // slots are free when this loop starts.
        for (int i = 0; i < 257; ++i) {
          co_await recorder->record(users(std::to_string(i)));
          ++queued;
        }
      },
      boost::asio::use_future);
  io_.poll();
  EXPECT_EQ(queued.load(), 256);  // the 257th waits for a free slot

  std::string received;
  // Started only after the count was checked, because emptying the pipe lets the writer take
  // commands again and frees slots.
  std::thread reader([&] {
    char buffer[65536];
    for (;;) {
      const ssize_t count = ::read(read_end, buffer, sizeof buffer);
      // A count of 0 comes once the writer has closed its end of the pipe, which is how this
      // thread finishes.
      if (count <= 0) break;
      received.append(buffer, static_cast<std::size_t>(count));
    }
  });
  while (queued.load() < 257) io_.run_one();
  senders.get();
  auto end = recorder->writer_end();
  recorder.reset();
  io_.run();  // the writer drains the queue and closes the pipe
  // Joined before read_end is closed, since the thread may still be reading what is left in the
  // pipe.
  reader.join();
  ::close(read_end);
  EXPECT_TRUE(end->ended());

  std::string expected = line_of(user(big));
  for (int i = 0; i < 257; ++i) expected += line_of(user(std::to_string(i)));
  EXPECT_EQ(received.size(), expected.size());
  // Compared through EXPECT_TRUE so that a mismatch does not print two strings of more than
  // 200'000 bytes; the size check above gives the first hint instead.
  EXPECT_TRUE(received == expected);
}

}  // namespace
}  // namespace tavolen::core::rollout
