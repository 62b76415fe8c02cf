/*
 * Tests change watching from the path rules up to the forwarders. The first tests feed events
 * straight into the filters and drain the queue; the later ones start real watchers on a temporary
 * tree, change files and wait for the report on a condition or on the channel. To show that a path
 * is not reported, several tests first wait for the report of a later change and then look once
 * with a zero deadline, which relies on reports coming in the order of the changes.
 */
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <filesystem>
#include <fstream>
#include <future>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "core/change_watch/change_forwarders.h"
#include "core/change_watch/path_filters.h"
#include "core/change_watch/recursive_watcher.h"
#include "core/change_watch/watch_dirs.h"
#include "runtime/runtime.h"
#include "testing/captured_log.h"

namespace tavolen::core::change_watch {
namespace {

namespace fs = std::filesystem;

// The cases mark the edges of each rule. A name ending in "tavolen.db" is dropped, as is its
// "-wal" file, but "tavolen.db.bak" stays. "sessions" counts only with something below it and in
// lower case, ".git" only as a whole folder name, and ".DS_Store" even inside a longer name.
TEST(ChangeExclusion, StorageAndBookkeepingPathsAreDropped) {
  struct Case {
    std::string path;
    bool excluded;
  };
  for (const Case& c : std::vector<Case>{
           {"/v/tavolen.db", true},
           {"/v/my-tavolen.db", true},
           {"/v/tavolen.db-wal", true},
           {"/v/tavolen.db.bak", false},
           {"/v/notes.db", false},
           {"/v/sessions/2026/t.jsonl", true},
           {"/v/sessions", false},
           {"/v/Sessions/t.jsonl", false},
           {"/v/snapshots/1.json", true},
           {"/v/repo/.git/HEAD", true},
           {"/v/repo/.gitignore", false},
           {"/v/a/.DS_Store", true},
           {"/v/x.DS_Store.md", true},
           {".DS_Store", true},
           {"/v/notes/today.md", false},
       }) {
    EXPECT_EQ(is_excluded_change(c.path), c.excluded) << c.path;
  }
}

// Takes what is queued already and stops at the first empty read, without waiting, so the texts
// must have been sent before the call.
std::vector<std::string> drain(runtime::Receiver<std::string>& receiver) {
  std::vector<std::string> texts;
  while (auto text = receiver.try_recv()) texts.push_back(std::move(*text));
  return texts;
}

// The error and the event without paths send nothing. Of the four paths in the last event the
// database is dropped, the stray byte 0xff becomes U+FFFD (EF BF BD in UTF-8), and "/v/a.md" comes
// out twice because repeats are not merged.
TEST(ChangedPaths, EachPathJudgedAloneAndDecodedLossily) {
  runtime::Runtime runtime(1);
  auto [sender, receiver] = runtime::channel<std::string>(runtime.executor(), 128);
  forward_changed_paths(WatchError{"lost"}, sender);
  forward_changed_paths(WatchEvent{{}}, sender);
  forward_changed_paths(WatchEvent{{"/v/a.md", "/v/tavolen.db", "/v/bad\xff.md", "/v/a.md"}},
                        sender);
  EXPECT_EQ(drain(receiver),
            (std::vector<std::string>{"/v/a.md", "/v/bad\xEF\xBF\xBD.md", "/v/a.md"}));
}

// With 200 paths and room for 128, f0 to f127 are kept and the last 72 are lost: a full queue
// refuses the newest text, it does not push out the oldest. No reader runs during the call, so a
// send that waited for room would hang here.
TEST(ChangedPaths, AFullOrClosedChannelLosesTextsWithoutWaiting) {
  runtime::Runtime runtime(1);
  auto [sender, receiver] = runtime::channel<std::string>(runtime.executor(), 128);
  WatchEvent burst;
  for (int i = 0; i < 200; ++i) burst.paths.push_back("/v/f" + std::to_string(i));
  forward_changed_paths(burst, sender);
  const auto received = drain(receiver);
  ASSERT_EQ(received.size(), 128u);
  EXPECT_EQ(received.back(), "/v/f127");
  receiver.close();
  forward_changed_paths(WatchEvent{{"/v/after"}}, sender);
  EXPECT_FALSE(receiver.try_recv());
}

// The root is matched by whole path components, so "skillset" does not count as "skills", and its
// trailing slash changes nothing. The first component below the root is the name, be it a folder
// or a loose file; the root itself gives none.
TEST(SkillNames, TheEntryDirectlyInsideTheSkillsFolder) {
  runtime::Runtime runtime(1);
  auto [sender, receiver] = runtime::channel<std::string>(runtime.executor(), 64);
  // The vault lies below a folder that is itself named "skills".
  const SkillNameForwarder forwarder("/home/u/skills/vault/.tavolen/skills/", sender);
  struct Case {
    std::string path;
    std::optional<std::string> skill;
  };
  for (const Case& c : std::vector<Case>{
           {"/home/u/skills/vault/.tavolen/skills/brief/SKILL.md", "brief"},
           {"/home/u/skills/vault/.tavolen/skills/brief/deep/er/x.md", "brief"},
           {"/home/u/skills/vault/.tavolen/skills/loose.md", "loose.md"},
           {"/home/u/skills/vault/.tavolen/skills", std::nullopt},
           {"/home/u/skills/vault/.tavolen/skillset/x", std::nullopt},
           {"/home/u/skills/vault/notes/a.md", std::nullopt},
           {"/home/u/skills/vault/.tavolen/skills/n\xff/x", "n\xEF\xBF\xBD"},
       }) {
    EXPECT_EQ(forwarder.skill_of(c.path), c.skill) << c.path;
  }
  // A root of "/" yields no skill, although "/a/b" lies below it.
  EXPECT_EQ(SkillNameForwarder("/", sender).skill_of("/a/b"), std::nullopt);
}

// Two files of skill "a" in one event give "a" twice, while the error and the skills folder itself
// give nothing, so three texts come out in the order of the paths.
TEST(SkillNames, OneNamePerPathWithoutMerging) {
  runtime::Runtime runtime(1);
  auto [sender, receiver] = runtime::channel<std::string>(runtime.executor(), 64);
  SkillNameForwarder forwarder("/v/.tavolen/skills", sender);
  forwarder(WatchError{"x"});
  forwarder(WatchEvent{{"/v/.tavolen/skills/a/SKILL.md", "/v/.tavolen/skills/a/tavolen.yaml",
                        "/v/.tavolen/skills", "/v/.tavolen/skills/b"}});
  EXPECT_EQ(drain(receiver), (std::vector<std::string>{"a", "a", "b"}));
}

// A fresh directory under the system's temporary folder, removed at the end.
class TempTree : public ::testing::Test {
 protected:
  void SetUp() override {
    root_ = fs::temp_directory_path() /
            ("tavolen-watch-" + std::to_string(::getpid()) + "-" +
             ::testing::UnitTest::GetInstance()->current_test_info()->name());
    // An earlier run with the same process id and test name may have left its tree behind.
    fs::remove_all(root_);
    fs::create_directories(root_);
  }
  void TearDown() override { fs::remove_all(root_); }
  fs::path root_;
};

// What a watcher reported, waited for on a condition (no fixed sleeps).
class Reports {
 public:
  // The handler points back at this object, which must therefore outlive the watcher. The tests
  // declare their Reports before the watcher, so the watcher is destroyed first.
  WatchHandler handler() {
    return [this](const WatchResult& result) {
      std::lock_guard lock(mutex_);
      if (const auto* event = std::get_if<WatchEvent>(&result)) {
        for (const auto& path : event->paths) paths_.push_back(path);
      } else {
        ++errors_;
      }
      changed_.notify_all();
    };
  }
  // Whether `path` was reported within the deadline.
  bool wait_for(const std::string& path, std::chrono::seconds deadline = std::chrono::seconds(10)) {
    std::unique_lock lock(mutex_);
    return changed_.wait_for(lock, deadline, [&] {
      return std::find(paths_.begin(), paths_.end(), path) != paths_.end();
    });
  }

 private:
  std::mutex mutex_;
  std::condition_variable changed_;
  std::deque<std::string> paths_;
  int errors_ = 0;
};

// The stream is a temporary that closes at the end of the statement, so the text has been written
// out before the test takes its next step.
void write_file(const fs::path& path, const std::string& text = "x") {
  std::ofstream(path) << text;
}

TEST_F(TempTree, ReportsChangesInFoldersMadeBeforeAndAfterTheStart) {
  fs::create_directories(root_ / "old" / "deeper");
  Reports reports;
  auto watcher = RecursiveWatcher::start(root_, reports.handler());
  ASSERT_TRUE(watcher) << watcher.error().to_string();
  // Written as soon as the start returned: the existing folders, two levels down here, must have
  // their watches by then.
  write_file(root_ / "old" / "deeper" / "a.md");
  EXPECT_TRUE(reports.wait_for((root_ / "old" / "deeper" / "a.md").string()));
  // A tree made at once: its inner files may come before their folder's
  // watch, and are reported when the folder is read.
  fs::create_directories(root_ / "new" / "inner");
  write_file(root_ / "new" / "inner" / "b.md");
  EXPECT_TRUE(reports.wait_for((root_ / "new" / "inner" / "b.md").string()));
  write_file(root_ / "new" / "inner" / "c.md");
  EXPECT_TRUE(reports.wait_for((root_ / "new" / "inner" / "c.md").string()));
}

// A moment after every change of `paths`: taken once the clock that stamps
// changes has moved past the latest of them.
ChangeStamp moment_after(const std::vector<fs::path>& paths) {
  ChangeStamp stamp = ChangeStamp::now();
  for (const auto& path : paths) {
    struct stat status {};
    EXPECT_EQ(::lstat(path.c_str(), &status), 0) << path;
    // File times come from a clock that moves in ticks, so a stamp taken right after a change may
    // not be past it yet. The loop takes new stamps until it is. One stamp serves all the paths,
    // since moving it later keeps it past those already checked.
    while (stamp.precedes(status.st_ctim)) {
      std::this_thread::yield();
      stamp = ChangeStamp::now();
    }
  }
  return stamp;
}

TEST_F(TempTree, AWatcherStartedLateReportsWhatChangedSinceItsMomentAndNothingOlder) {
  fs::create_directories(root_ / "kept" / "deep");
  fs::create_directories(root_ / "quiet");
  write_file(root_ / "kept" / "deep" / "old.md");
  write_file(root_ / "quiet" / "old.md");
  write_file(root_ / "gone.md");
  // Lists the folders as well as the files, because making an entry changes its folder's time too.
  // A path left out could carry a time after the moment and be reported as changed.
  const auto since = moment_after({root_, root_ / "kept", root_ / "kept" / "deep",
                                   root_ / "kept" / "deep" / "old.md", root_ / "quiet",
                                   root_ / "quiet" / "old.md", root_ / "gone.md"});
  // Changed after the moment the watcher should have started at.
  write_file(root_ / "kept" / "deep" / "new.md");
  fs::remove(root_ / "gone.md");

  Reports reports;
  auto watcher = RecursiveWatcher::start(root_, reports.handler(), since);
  ASSERT_TRUE(watcher) << watcher.error().to_string();
  // Reported while the watches were added, before the start returned; a
  // removed file shows as its folder's change.
  for (const fs::path& changed :
       {root_, root_ / "kept" / "deep", root_ / "kept" / "deep" / "new.md"}) {
    EXPECT_TRUE(reports.wait_for(changed.string(), std::chrono::seconds(0))) << changed;
  }
  // A new file changes the time of the folder that holds it, kept/deep, and not of the folders
  // above, so kept itself must stay silent.
  for (const fs::path& unchanged : {root_ / "kept", root_ / "kept" / "deep" / "old.md",
                                    root_ / "quiet", root_ / "quiet" / "old.md"}) {
    EXPECT_FALSE(reports.wait_for(unchanged.string(), std::chrono::seconds(0))) << unchanged;
  }
  // Then it watches as any watcher does.
  write_file(root_ / "quiet" / "later.md");
  EXPECT_TRUE(reports.wait_for((root_ / "quiet" / "later.md").string()));
}

TEST_F(TempTree, LinksAreNotFollowed) {
  // Lies beside the test's folder and not in it, so TearDown does not reach it and the test
  // removes it itself.
  const fs::path outside = root_.string() + "-outside";
  fs::create_directories(outside);
  fs::create_directories(root_ / "inside");
  fs::create_directory_symlink(outside, root_ / "inside" / "link");
  Reports reports;
  auto watcher = RecursiveWatcher::start(root_ / "inside", reports.handler());
  ASSERT_TRUE(watcher);
  write_file(outside / "secret.md");
  // Written after secret.md, so once the marker is reported, a report of the earlier write would
  // have come as well.
  write_file(root_ / "inside" / "marker.md");
  EXPECT_TRUE(reports.wait_for((root_ / "inside" / "marker.md").string()));
  EXPECT_FALSE(reports.wait_for((root_ / "inside" / "link" / "secret.md").string(),
                                std::chrono::seconds(0)));
  fs::remove_all(outside);
}

TEST_F(TempTree, ALinkedRootIsWatchedAtItsTargetAndReportedUnderItself) {
  // The vault kept elsewhere, reached through a link; a link inside it still
  // leads nowhere the watcher goes.
  const fs::path target = root_ / "kept" / "vault";
  const fs::path outside = root_ / "outside";
  fs::create_directories(target / "notes");
  fs::create_directories(outside);
  fs::create_directory_symlink(target, root_ / "vault");
  fs::create_directory_symlink(outside, target / "elsewhere");
  Reports reports;
  auto watcher = RecursiveWatcher::start(root_ / "vault", reports.handler());
  ASSERT_TRUE(watcher) << watcher.error().to_string();
  write_file(outside / "secret.md");
  write_file(target / "notes" / "a.md");
  // Folders made after the start must be reported under the link too, not just those found by the
  // first walk.
  fs::create_directories(target / "made" / "later");
  write_file(target / "made" / "later" / "b.md");
  EXPECT_TRUE(reports.wait_for((root_ / "vault" / "notes" / "a.md").string()));
  EXPECT_TRUE(reports.wait_for((root_ / "vault" / "made" / "later" / "b.md").string()));
  EXPECT_FALSE(reports.wait_for((root_ / "vault" / "elsewhere" / "secret.md").string(),
                                std::chrono::seconds(0)));
  // The caller knows the path it started the watcher with; a report under the link's target would
  // match nothing it compares against.
  EXPECT_FALSE(reports.wait_for((target / "notes" / "a.md").string(), std::chrono::seconds(0)));
}

TEST_F(TempTree, ALinkedSkillsFolderReportsItsSkills) {
  // A skills folder kept in a checkout of its own.
  const fs::path checkout = root_ / "checkout" / "team-skills";
  fs::create_directories(checkout);
  fs::create_directories(root_ / "vault" / ".tavolen");
  const fs::path skills = root_ / "vault" / ".tavolen" / "skills";
  fs::create_directory_symlink(checkout, skills);
  runtime::Runtime runtime(1);
  auto [sender, receiver] = runtime::channel<std::string>(runtime.executor(), 64);
  auto watcher = watch_skills_dir(skills, std::move(sender));
  ASSERT_TRUE(watcher) << watcher.error().to_string();
  // The changes are made through the checkout's own path. The name can still be found only if the
  // report is put under the link, because it is cut from the path below `skills`.
  fs::create_directories(checkout / "brief");
  write_file(checkout / "brief" / "SKILL.md");
  auto slug = runtime.block_on(receiver.recv());
  EXPECT_EQ(slug, std::optional<std::string>("brief"));
}

TEST_F(TempTree, ADirectoryMovedOutLosesItsWatchAndOneMovedWithinIsReportedAnew) {
  fs::create_directories(root_ / "tree" / "leaving" / "inner");
  fs::create_directories(root_ / "tree" / "renamed" / "inner");
  // Beside the watched tree: a rename to here is a departure for which the watcher sees no
  // arrival.
  fs::create_directories(root_ / "away");
  Reports reports;
  auto watcher = RecursiveWatcher::start(root_ / "tree", reports.handler());
  ASSERT_TRUE(watcher) << watcher.error().to_string();
  fs::rename(root_ / "tree" / "leaving", root_ / "away" / "leaving");
  fs::rename(root_ / "tree" / "renamed", root_ / "tree" / "moved");
  // An inotify watch belongs to the directory and not to its path, so it survives a move. Left in
  // place, it would report this write under the old name tree/leaving, and so would the watch of
  // the inner folder. The renamed folder has the same problem: its reports must carry the new
  // path.
  write_file(root_ / "away" / "leaving" / "late.md");
  write_file(root_ / "away" / "leaving" / "inner" / "later.md");
  write_file(root_ / "tree" / "moved" / "inner" / "here.md");
  // Events come in the order they happened: once the last is in, the ones
  // from the folder that left would have come before it.
  EXPECT_TRUE(reports.wait_for((root_ / "tree" / "moved" / "inner" / "here.md").string()));
  for (const fs::path& stale :
       {root_ / "tree" / "leaving" / "late.md", root_ / "tree" / "leaving" / "inner" / "later.md",
        root_ / "tree" / "renamed" / "inner" / "here.md"}) {
    EXPECT_FALSE(reports.wait_for(stale.string(), std::chrono::seconds(0))) << stale;
  }
}

TEST_F(TempTree, TheHandlerMayDropTheLastHandleOnTheWatchersOwnThread) {
  // The handle kept where the handler can take it: dropping it there ends
  // the watcher from its own thread, as a forwarder's last release may.
  struct Slot {
    std::mutex mutex;
    std::unique_ptr<RecursiveWatcher> watcher;
  };
  auto slot = std::make_shared<Slot>();
  // Set once the handler itself is destroyed, that is once the thread let go
  // of everything it worked on.
  struct Farewell {
    std::promise<std::thread::id> released;
    ~Farewell() { released.set_value(std::this_thread::get_id()); }
  };
  auto farewell = std::make_unique<Farewell>();
  auto released = farewell->released.get_future();
  auto handled = std::make_shared<std::atomic<int>>(0);
  // Holding the farewell by a shared pointer keeps the handler copyable, and the promise is set
  // just once, when the last copy is destroyed.
  auto handler = [slot, farewell = std::shared_ptr<Farewell>(std::move(farewell)),
                  handled](const WatchResult&) {
    // The handle is taken out under the lock but destroyed after it is released, so the watcher
    // does not end while the slot's mutex is held.
    std::unique_ptr<RecursiveWatcher> last;
    {
      std::lock_guard lock(slot->mutex);
      last = std::move(slot->watcher);
    }
    if (last) ++*handled;
    // Ends the watcher from inside its own callback. Joining the thread at this point would make
    // it wait for itself.
    last.reset();
  };
  auto watcher = RecursiveWatcher::start(root_, std::move(handler));
  ASSERT_TRUE(watcher) << watcher.error().to_string();
  const auto caller = std::this_thread::get_id();
  {
    // The handle is in the slot before the first file is written, so the report of that file finds
    // it there.
    std::lock_guard lock(slot->mutex);
    slot->watcher = std::move(*watcher);
  }
  // From here the handler alone keeps the slot, and the slot keeps the watcher that owns the
  // handler. The circle lasts until a change lets the handler take the handle out.
  slot.reset();
  // Several changes: none after the drop reaches the handler.
  for (int i = 0; i < 5; ++i) write_file(root_ / ("f" + std::to_string(i)));
  // The deadline turns a thread that never lets go of the handler into a failure instead of a
  // hang.
  ASSERT_EQ(released.wait_for(std::chrono::seconds(30)), std::future_status::ready);
  // The handler's last copy must go on the watcher's thread; the same id as the caller's would
  // mean that it was destroyed here.
  EXPECT_NE(released.get(), caller);
  EXPECT_EQ(handled->load(), 1);
}

TEST_F(TempTree, DroppingTheHandleEndsTheChannel) {
  runtime::Runtime runtime(1);
  auto [sender, receiver] = runtime::channel<std::string>(runtime.executor(), 128);
  // Neither "missing" nor "vault" exists yet: the call makes the folders before it watches them.
  auto watcher = watch_dir_changes(root_ / "missing" / "vault", std::move(sender));
  ASSERT_TRUE(watcher) << watcher.error().to_string();
  EXPECT_TRUE(fs::is_directory(root_ / "missing" / "vault"));
  write_file(root_ / "missing" / "vault" / "note.md");
  write_file(root_ / "missing" / "vault" / "tavolen.db");
  auto first = runtime.block_on(receiver.recv());
  EXPECT_EQ(first, std::optional((root_ / "missing" / "vault" / "note.md").string()));
  // Ending the watcher also lets go of the sender, so the receiver hands out what is still queued
  // and then none, which ends the loop below. One write can raise several events, so note.md may
  // come more than once.
  watcher->reset();
  // The remaining reports, then the end: the database file never came.
  while (auto next = runtime.block_on(receiver.recv())) {
    EXPECT_EQ(*next, (root_ / "missing" / "vault" / "note.md").string());
  }
}

TEST_F(TempTree, ARootThatCannotBeMadeFailsAndEndsTheChannel) {
  // A plain file where a folder is needed: nothing can be made below it, whatever rights the test
  // runs with.
  write_file(root_ / "file");
  runtime::Runtime runtime(1);
  auto [sender, receiver] = runtime::channel<std::string>(runtime.executor(), 128);
  auto watcher = watch_dir_changes(root_ / "file" / "vault", std::move(sender));
  ASSERT_FALSE(watcher);
  EXPECT_EQ(watcher.error().kind(), base::Error::Kind::Io);
  // The sender was moved into the call that failed and went with it, so the receiver sees the end
  // at once instead of waiting for a watcher that does not exist.
  EXPECT_FALSE(runtime.block_on(receiver.recv()));
  auto [skills_sender, skills_receiver] = runtime::channel<std::string>(runtime.executor(), 64);
  EXPECT_FALSE(watch_skills_dir(root_ / "file" / "skills", std::move(skills_sender)));
  EXPECT_FALSE(runtime.block_on(skills_receiver.recv()));
}

TEST_F(TempTree, AForwarderWhoseWatcherCannotStartSaysWhyAndEnds) {
  write_file(root_ / "file");
  const testing::CapturedLog log;
  runtime::Runtime runtime(1);
  auto [outbound, sent] = runtime::channel<jsonrpc::JsonRpcMessage>(runtime.executor(), 8);
  const transport::ConnectionSender out(std::move(outbound));
  // Returns only because the forwarder ends when its watcher fails to start; otherwise it would
  // wait for reports and block the test. The null slug function is a valid argument that stands
  // for a vault without spaces.
  runtime.block_on(forward_vault_changes(root_ / "file" / "vault", out, nullptr));
  runtime.block_on(forward_skill_changes(root_ / "file" / "skills", out));
  EXPECT_FALSE(sent.try_recv());
  int said = 0;
  for (const std::string& line : log.lines()) {
    // A line counts only if it has both the failure text and one of the two folders, so other log
    // output does not change the count.
    if (line.find("did not start") != std::string::npos &&
        (line.find((root_ / "file" / "vault").string()) != std::string::npos ||
         line.find((root_ / "file" / "skills").string()) != std::string::npos)) {
      ++said;
    }
  }
  EXPECT_EQ(said, 2);
}

TEST_F(TempTree, ABurstBeyondTheChannelNeverBlocksTheWatcher) {
  runtime::Runtime runtime(1);
  auto [sender, receiver] = runtime::channel<std::string>(runtime.executor(), 128);
  auto watcher = watch_dir_changes(root_, std::move(sender));
  ASSERT_TRUE(watcher);
  // More than twice what the queue holds, with no reader until all the files are written.
  for (int i = 0; i < 300; ++i) write_file(root_ / ("f" + std::to_string(i)));
  // The watcher went on: once the reader catches up, a later change comes.
  // A slow watcher may still be working through the burst while the reader
  // catches up, filling the channel again so that a change made then is
  // lost too; a fresh change after each text read gets through once the
  // burst is done.
  std::size_t seen = 0;
  const std::string later = (root_ / "after-").string();
  int later_changes = 0;
  for (;;) {
    auto next = runtime.block_on(receiver.recv());
    if (!next) FAIL() << "the reports ended before a later change";
    if (next->starts_with(later)) break;
    // Nothing is written during the first 127 reads, since 300 new files give more than enough
    // reports to fill the queue. From the 128th on, each read is followed by a file of a new name:
    // after-0, after-1 and so on. The first of these to arrive ends the loop.
    if (++seen >= 128) write_file(later + std::to_string(later_changes++));
  }
  EXPECT_GE(seen, 128u);
}

TEST_F(TempTree, SkillsWatcherReportsTheSkill) {
  runtime::Runtime runtime(1);
  auto [sender, receiver] = runtime::channel<std::string>(runtime.executor(), 64);
  // "skills" appears twice in this path, so the name comes out right only when the whole root is
  // compared and not the first folder called that. The folders do not exist yet; the watcher makes
  // them.
  const fs::path skills = root_ / "skills" / "vault" / ".tavolen" / "skills";
  auto watcher = watch_skills_dir(skills, std::move(sender));
  ASSERT_TRUE(watcher);
  fs::create_directories(skills / "brief");
  write_file(skills / "brief" / "SKILL.md");
  // Making the folder and writing the file can each send "brief", so the test reads just the first
  // text.
  auto slug = runtime.block_on(receiver.recv());
  EXPECT_EQ(slug, std::optional<std::string>("brief"));
}

}  // namespace
}  // namespace tavolen::core::change_watch
