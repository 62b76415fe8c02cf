#include "core/rollout/rollout_recorder.h"

#include <boost/asio/this_coro.hpp>
#include <system_error>
#include <utility>

#include "base/file.h"
#include "base/io_error_of.h"
#include "base/log.h"
#include "base/try.h"
#include "core/rollout/io_error_kind.h"
#include "core/rollout/rollout_line_writer.h"
#include "core/rollout/torn_tail.h"
#include "core/rollout/transcript_read.h"
#include "runtime/blocking_pool.h"
#include "runtime/task.h"

namespace tavolen::core::rollout {
namespace {

// How many queued commands one trip to the blocking pool carries out.
constexpr std::size_t kCommandsPerTrip = 1024;

IoError writer_stopped() { return io_error(IoErrorKind::kBrokenPipe, std::string(kWriterStopped)); }

IoError writer_dropped_answer() {
  return io_error(IoErrorKind::kBrokenPipe, std::string(kWriterDroppedAck));
}

// The writer's answer to a command that asked for the transcript; a writer
// that went without answering is a broken pipe.
std::expected<RolloutContents, IoError> contents_answer(
    std::optional<std::expected<RolloutContents, IoError>> answer) {
  if (!answer) return std::unexpected(writer_dropped_answer());
  return *std::move(answer);
}

// Encodes one line with its line feed and writes it in one write call (or
// more, when the system takes only part of it).
std::expected<void, IoError> write_rollout_line(TranscriptFile& file, const RolloutLine& line,
                                                std::string& buffer) {
  buffer.clear();
  encode_rollout_line(line, buffer);
  buffer += '\n';
  return file.write_all(buffer);
}

// Carries out one command on a blocking-pool thread; false when a line
// could not be written. Each item goes into the history only once its line
// is in the file.
bool carry_out(TranscriptFile& file, TranscriptHistory* history, RolloutCommand& command,
               std::string& buffer) {
  if (auto* items = std::get_if<RolloutCommand::Items>(&command.value)) {
    for (RolloutItem& item : items->items) {
      RolloutLine line{std::move(item)};
      if (!write_rollout_line(file, line, buffer)) {
        if (history) history->write_failed();
        return false;
      }
      if (history) history->append(std::move(std::get<RolloutItem>(line.value)), buffer.size());
    }
  } else if (auto* flush = std::get_if<RolloutCommand::Flush>(&command.value)) {
    // Every line goes straight to the file: nothing is held back here.
    flush->ack.send(std::monostate{});
  } else if (auto* read = std::get_if<RolloutCommand::ReadBack>(&command.value)) {
    read->reply.send(read_rollout_lines(read->path));
  } else {
    auto& asked = std::get<RolloutCommand::History>(command.value);
    if (history) {
      asked.reply.send(history->snapshot());
    } else {
      asked.reply.send(read_rollout_lines(asked.path));
    }
  }
  return true;
}

// The history follows the file from its present state on; a file whose
// state cannot be read is never taken for unchanged later.
void follow_file(TranscriptHistory& history, const TranscriptFile& file) {
  if (const auto stamp = file.stamp()) {
    history.begin_writing(*stamp);
  } else {
    history.forget();
  }
}

// Signals the writer's end however its coroutine ends (also when the
// runtime drops it).
struct EndSignal {
  runtime::OneshotSender<std::monostate> sender;
  ~EndSignal() { sender.send(std::monostate{}); }
};

runtime::Awaitable<void> run_rollout_writer(std::shared_ptr<TranscriptFile> file,
                                            std::shared_ptr<TranscriptHistory> history,
                                            runtime::Receiver<RolloutCommand> receiver,
                                            runtime::OneshotSender<std::monostate> ended) {
  EndSignal signal{std::move(ended)};
  auto& pool = runtime::default_blocking_pool();
  auto commands = std::make_shared<runtime::Receiver<RolloutCommand>>(std::move(receiver));
  for (;;) {
    std::optional<RolloutCommand> first = co_await commands->recv();
    if (!first) break;  // every holder is gone and the queue is drained
    // One trip to the pool carries out the command and whatever queues up
    // meanwhile: the writer task sleeps while the pool thread drains the
    // queue. (The task is suspended, so the pool thread is the only reader.)
    auto work = [file, history, commands, first = std::move(*first)]() mutable {
      std::string buffer;
      buffer.reserve(128);
      RolloutCommand command = std::move(first);
      for (std::size_t done = 1;; ++done) {
        if (!carry_out(*file, history.get(), command, buffer)) {
          // Refuse new commands before the unanswered flushes still queued
          // are dropped, so whoever learns of the failure finds the writer
          // stopped.
          commands->close();
          return false;
        }
        if (done == kCommandsPerTrip) break;  // the next trip takes the rest
        std::optional<RolloutCommand> next = commands->try_recv();
        if (!next) break;
        command = std::move(*next);
      }
      return true;
    };
    const bool written = co_await pool.run(std::move(work));
    if (!written) break;  // what is still queued goes with the receiver
  }
  auto close = [file, history] {
    // The file as this writer leaves it, for the thread's next writer.
    if (history) history->end_writing(file->stamp());
    file->close();
  };
  co_await pool.run(std::move(close));
}

}  // namespace

RolloutRecorder RolloutRecorder::spawn(const runtime::Executor& executor, TranscriptFile file,
                                       std::filesystem::path path,
                                       std::shared_ptr<TranscriptHistory> history) {
  auto [sender, receiver] = runtime::channel<RolloutCommand>(executor, kRolloutChannelCapacity);
  auto [end_sender, end_receiver] = runtime::oneshot<std::monostate>(executor);
  auto shared = std::make_shared<Shared>(
      Shared{std::move(path), std::move(sender),
             std::make_shared<WriterEnd>(std::move(end_receiver)), history});
  runtime::spawn(executor,
                 run_rollout_writer(std::make_shared<TranscriptFile>(std::move(file)),
                                    std::move(history), std::move(receiver), std::move(end_sender)))
      .detach();
  return RolloutRecorder(std::move(shared));
}

runtime::Awaitable<std::expected<RolloutRecorder, IoError>> RolloutRecorder::create(
    std::filesystem::path path, SessionMeta meta) {
  auto executor = co_await boost::asio::this_coro::executor;
  struct Created {
    TranscriptFile file;
    std::shared_ptr<TranscriptHistory> history;
  };
  auto work = [path, meta = std::move(meta)]() mutable -> std::expected<Created, IoError> {
    TRY(check_path(path));
    if (path.has_parent_path()) {
      // The folders of the transcripts are private to the user when made here.
      auto made = base::create_private_directories(path.parent_path());
      if (!made) return std::unexpected(base::io_error_of(made.error()));
    }
    auto file = TRY(TranscriptFile::create(path));
    std::string buffer;
    buffer.reserve(128);
    TRY(write_rollout_line(file, RolloutLine{meta}, buffer));
    auto history = std::make_shared<TranscriptHistory>(std::move(meta), std::vector<RolloutItem>{});
    follow_file(*history, file);
    return Created{std::move(file), std::move(history)};
  };
  auto opened = co_await runtime::default_blocking_pool().run(std::move(work));
  Created created = CO_TRY(opened);
  co_return spawn(executor, std::move(created.file), std::move(path), std::move(created.history));
}

runtime::Awaitable<std::expected<RolloutRecorder::Resumed, IoError>> RolloutRecorder::resume(
    std::filesystem::path path, std::shared_ptr<TranscriptHistory> known,
    std::optional<SessionMeta> known_head) {
  auto executor = co_await boost::asio::this_coro::executor;
  if (is_gzip_name(path)) {
    co_return std::unexpected(
        io_error(IoErrorKind::kUnsupported,
                 "cannot append to a gzip-compressed transcript: " + path.string()));
  }
  struct Opened {
    std::shared_ptr<TranscriptHistory> history;
    TranscriptFile file;
  };
  auto work = [path, known = std::move(known),
               known_head = std::move(known_head)]() -> std::expected<Opened, IoError> {
    auto file = TRY(TranscriptFile::open_for_append(path));
    if (const auto stamp = file.stamp(); known && stamp && known->still_describes(*stamp)) {
      // Nobody changed the file since its last writer: what that writer
      // kept is what the file holds.
      known->begin_writing(*stamp);
      return Opened{known, std::move(file)};
    }
    // The history leaves the model requests out: their bodies are not built.
    auto read = TRY(read_transcript_file(path, known_head, ModelRequests::kLeftOut));
    RolloutContents& contents = read.contents;
    if (contents.torn_tail_at) {
      // A line cut short by a crash: the next line must not be glued onto
      // it, so it goes, kept in a copy beside the transcript.
      const auto copy = TRY(keep_torn_tail(path, read.torn_tail));
      TRY(file.cut_to(*contents.torn_tail_at));
      base::log().warn("{}: an incomplete last line was moved to {}", path.native(), copy.native());
    } else if (read.ends_unfinished) {
      // A last line without its line feed that reads stays; the next line
      // must not be glued onto it.
      TRY(file.write_all("\n"));
    }
    if (contents.head_rebuilt) {
      // The head goes after the lines kept (a later meta line is the one
      // read), so the transcript reads on its own again.
      std::string buffer;
      TRY(write_rollout_line(file, RolloutLine{contents.meta}, buffer));
      base::log().warn("{}: its missing meta line was written again", path.native());
    }
    auto history =
        std::make_shared<TranscriptHistory>(std::move(contents.meta), std::move(contents.items));
    follow_file(*history, file);
    return Opened{std::move(history), std::move(file)};
  };
  auto opened = co_await runtime::default_blocking_pool().run(std::move(work));
  Opened resumed = CO_TRY(opened);
  RolloutRecorder recorder =
      spawn(executor, std::move(resumed.file), std::move(path), resumed.history);
  co_return Resumed{std::move(recorder), std::move(resumed.history)};
}

runtime::Awaitable<std::expected<void, IoError>> RolloutRecorder::send(
    RolloutCommand command) const {
  auto shared = shared_;  // the holder may drop its copy while this waits
  const bool queued = co_await shared->sender.send(std::move(command));
  if (!queued) co_return std::unexpected(writer_stopped());
  co_return std::expected<void, IoError>{};
}

runtime::Awaitable<std::expected<void, IoError>> RolloutRecorder::record(
    std::vector<RolloutItem> items) const {
  for (const RolloutItem& item : items) {
    if (!fits_nesting_limit(item)) {
      co_return std::unexpected(
          io_error(IoErrorKind::kInvalidInput, "rollout item nests deeper than " +
                                                   std::to_string(kMaxItemValueNesting) +
                                                   " levels; a transcript could not read it back"));
    }
  }
  // (The command is built before the co_await: g++ 12 mishandles an
  // aggregate temporary inside a co_await operand.)
  RolloutCommand command{RolloutCommand::Items{std::move(items)}};
  co_return co_await send(std::move(command));
}

runtime::Awaitable<std::expected<void, IoError>> RolloutRecorder::flush() const {
  auto queuing = queue_flush();
  auto queued = co_await std::move(queuing);
  QueuedFlush pending = CO_TRY(std::move(queued));
  auto waiting = pending.written();
  co_return co_await std::move(waiting);
}

runtime::Awaitable<std::expected<RolloutRecorder::QueuedFlush, IoError>>
RolloutRecorder::queue_flush() const {
  auto executor = co_await boost::asio::this_coro::executor;
  auto [ack, acknowledged] = runtime::oneshot<std::monostate>(executor);
  RolloutCommand command{RolloutCommand::Flush{std::move(ack)}};
  auto queued = co_await send(std::move(command));
  CO_TRY(queued);
  co_return QueuedFlush(std::move(acknowledged));
}

runtime::Awaitable<std::expected<void, IoError>> RolloutRecorder::QueuedFlush::written() {
  auto answer = co_await ack_.recv();
  if (!answer) co_return std::unexpected(writer_dropped_answer());
  co_return std::expected<void, IoError>{};
}

runtime::Awaitable<std::expected<RolloutContents, IoError>> RolloutRecorder::read_back(
    std::filesystem::path path) const {
  auto executor = co_await boost::asio::this_coro::executor;
  auto [reply, replied] = runtime::oneshot<std::expected<RolloutContents, IoError>>(executor);
  RolloutCommand command{RolloutCommand::ReadBack{std::move(path), std::move(reply)}};
  auto queued = co_await send(std::move(command));
  CO_TRY(queued);
  auto answer = co_await replied.recv();
  co_return contents_answer(std::move(answer));
}

runtime::Awaitable<std::expected<RolloutContents, IoError>> RolloutRecorder::history() const {
  auto executor = co_await boost::asio::this_coro::executor;
  auto [reply, replied] = runtime::oneshot<std::expected<RolloutContents, IoError>>(executor);
  RolloutCommand command{RolloutCommand::History{shared_->path, std::move(reply)}};
  auto queued = co_await send(std::move(command));
  CO_TRY(queued);
  auto answer = co_await replied.recv();
  co_return contents_answer(std::move(answer));
}

}  // namespace tavolen::core::rollout
