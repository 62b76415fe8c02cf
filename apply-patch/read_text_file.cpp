#include "apply-patch/read_text_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstring>

#include "base/utf8.h"

namespace tavolen::apply_patch {
namespace {

std::unexpected<std::error_code> last_error() {
  return std::unexpected(std::error_code(errno, std::system_category()));
}

class Descriptor {
 public:
  explicit Descriptor(int fd) : fd_(fd) {}
  Descriptor(const Descriptor&) = delete;
  Descriptor& operator=(const Descriptor&) = delete;
  ~Descriptor() {
    if (fd_ >= 0) ::close(fd_);
  }
  int get() const { return fd_; }

 private:
  int fd_;
};

}  // namespace

bool is_utf8_text(std::string_view bytes) {
  constexpr std::uint64_t kHighBits = 0x8080808080808080ull;
  std::size_t offset = 0;
  while (offset < bytes.size()) {
    std::uint64_t word;
    while (offset + sizeof word <= bytes.size()) {
      std::memcpy(&word, bytes.data() + offset, sizeof word);
      if ((word & kHighBits) != 0) break;
      offset += sizeof word;
    }
    if (offset == bytes.size()) break;
    if (static_cast<unsigned char>(bytes[offset]) < 0x80) {
      ++offset;
      continue;
    }
    const std::size_t length = base::utf8_sequence_length(bytes, offset);
    if (length == 0) return false;
    offset += length;
  }
  return true;
}

std::expected<std::string, std::error_code> read_text_file(const std::filesystem::path& path) {
  const Descriptor file(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
  if (file.get() < 0) return last_error();
  struct stat status {};
  if (::fstat(file.get(), &status) != 0) return last_error();
  if (S_ISDIR(status.st_mode))
    return std::unexpected(std::make_error_code(std::errc::is_a_directory));

  // One byte more than the size, so a file that has not grown ends in one
  // pass; the buffer is filled by read() without being cleared first.
  std::string text;
  std::size_t capacity = static_cast<std::size_t>(status.st_size) + 1;
  std::size_t length = 0;
  int error = 0;
  bool at_end = false;
  for (;;) {
    text.resize_and_overwrite(capacity, [&](char* data, std::size_t) {
      while (length < capacity) {
        const ssize_t got = ::read(file.get(), data + length, capacity - length);
        if (got < 0 && errno == EINTR) continue;
        if (got < 0) {
          error = errno;
          break;
        }
        if (got == 0) {
          at_end = true;
          break;
        }
        length += static_cast<std::size_t>(got);
      }
      return length;
    });
    if (error != 0) return std::unexpected(std::error_code(error, std::system_category()));
    if (at_end) break;
    capacity *= 2;
  }
  if (!is_utf8_text(text))
    return std::unexpected(std::make_error_code(std::errc::illegal_byte_sequence));
  return text;
}

}  // namespace tavolen::apply_patch
