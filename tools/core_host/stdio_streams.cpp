#include "tools/core_host/stdio_streams.h"

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <string>
#include <system_error>
#include <vector>

namespace tavolen::tools {

namespace {

using base::IoError;

IoError os_error(int error_number) {
  return IoError::from(std::error_code(error_number, std::generic_category()));
}

class FdReader final : public transport::ByteReader {
public:
  FdReader(int fd, runtime::BlockingPool &pool)
      : fd_(fd), pool_(pool),
        buffer_(std::make_shared<std::vector<char>>(kChunkBytes)) {}

  runtime::Awaitable<std::expected<std::size_t, IoError>>
  read_some(std::span<char> out) override {
    // The read fills a buffer the pool thread co-owns: should this task be
    // aborted mid-read, the thread still has somewhere valid to write.
    const std::size_t wanted = std::min(out.size(), buffer_->size());
    auto work = [fd = fd_, buffer = buffer_, wanted]() -> ssize_t {
      for (;;) {
        const ssize_t count = ::read(fd, buffer->data(), wanted);
        if (count >= 0 || errno != EINTR)
          return count < 0 ? -errno : count;
      }
    };
    const ssize_t count = co_await pool_.run(std::move(work));
    if (count < 0)
      co_return std::unexpected(os_error(static_cast<int>(-count)));
    std::copy_n(buffer_->data(), count, out.data());
    co_return static_cast<std::size_t>(count);
  }

private:
  static constexpr std::size_t kChunkBytes = 64 * 1024;

  int fd_;
  runtime::BlockingPool &pool_;
  std::shared_ptr<std::vector<char>> buffer_;
};

// A write that accepted no bytes, told apart from every error number.
constexpr int kWroteNothing = -1;

// Writes all of `bytes`; 0, kWroteNothing or the error number.
int write_fully(int fd, const std::string &bytes) {
  std::size_t done = 0;
  while (done < bytes.size()) {
    const ssize_t count = ::write(fd, bytes.data() + done, bytes.size() - done);
    if (count < 0 && errno == EINTR)
      continue;
    if (count < 0)
      return errno;
    if (count == 0)
      return kWroteNothing;
    done += static_cast<std::size_t>(count);
  }
  return 0;
}

class FdWriter final : public transport::ByteWriter {
public:
  FdWriter(int fd, runtime::BlockingPool &pool,
           std::shared_ptr<OutputProgress> progress)
      : fd_(fd), pool_(pool), progress_(std::move(progress)) {}

  runtime::Awaitable<std::expected<void, IoError>>
  write_all(std::span<const char> data) override {
    // A copy the pool thread owns, for the same reason as the reader's buffer.
    auto work = [fd = fd_, bytes = std::make_shared<std::string>(data.begin(),
                                                                 data.end())] {
      return write_fully(fd, *bytes);
    };
    const int error_number = co_await pool_.run(std::move(work));
    if (error_number != 0) {
      progress_->failed = true;
      co_return std::unexpected(error_number == kWroteNothing
                                    ? IoError::write_zero()
                                    : os_error(error_number));
    }
    co_return std::expected<void, IoError>{};
  }

  // Writes reach the descriptor directly; a flush only marks the frame done.
  runtime::Awaitable<std::expected<void, IoError>> flush() override {
    ++progress_->frames_flushed;
    co_return std::expected<void, IoError>{};
  }

private:
  int fd_;
  runtime::BlockingPool &pool_;
  std::shared_ptr<OutputProgress> progress_;
};

} // namespace

std::unique_ptr<transport::ByteReader> fd_reader(int fd,
                                                 runtime::BlockingPool &pool) {
  return std::make_unique<FdReader>(fd, pool);
}

std::unique_ptr<transport::ByteWriter>
fd_writer(int fd, runtime::BlockingPool &pool,
          std::shared_ptr<OutputProgress> progress) {
  return std::make_unique<FdWriter>(fd, pool, std::move(progress));
}

} // namespace tavolen::tools
