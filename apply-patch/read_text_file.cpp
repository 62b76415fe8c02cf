#include "apply-patch/read_text_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstring>

#include "runtime/utf8.h"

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
    const std::size_t length = runtime::utf8_sequence_length(bytes, offset);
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

  std::string text;
  // One byte more than the size, so a file that has not grown ends in one read.
  std::size_t capacity = static_cast<std::size_t>(status.st_size) + 1;
  std::size_t length = 0;
  for (;;) {
    if (length == capacity) capacity *= 2;
    text.resize(capacity);
    const ssize_t got = ::read(file.get(), text.data() + length, capacity - length);
    if (got < 0) {
      if (errno == EINTR) continue;
      return last_error();
    }
    if (got == 0) break;
    length += static_cast<std::size_t>(got);
  }
  text.resize(length);
  if (!is_utf8_text(text))
    return std::unexpected(std::make_error_code(std::errc::illegal_byte_sequence));
  return text;
}

}  // namespace tavolen::apply_patch
