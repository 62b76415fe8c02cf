#include "base/temporary_name.h"

#include <unistd.h>

#include <atomic>
#include <charconv>
#include <random>

namespace tavolen::base {
namespace {

constexpr std::string_view kMarker = ".tmp-";
constexpr std::size_t kBorrowedBytes = 100;

// Reads a run of decimal digits ending at `end` or at a '-' before it; gives
// where the run starts, or npos when there is none.
std::size_t digits_before(std::string_view text, std::size_t end) {
  std::size_t start = end;
  while (start > 0 && text[start - 1] >= '0' && text[start - 1] <= '9') --start;
  return start == end ? std::string_view::npos : start;
}

}  // namespace

std::string temporary_name_for(std::string_view target_name) {
  static std::atomic<unsigned> counter{0};
  thread_local std::mt19937_64 generator{std::random_device{}()};
  std::string name = ".";
  name += target_name.substr(0, kBorrowedBytes);
  name += kMarker;
  name += std::to_string(::getpid()) + "-" + std::to_string(counter++) + "-" +
          std::to_string(generator() & 0xFFFFFFFF);
  return name;
}

std::optional<pid_t> temporary_name_owner(std::string_view name) {
  if (name.size() < 2 || name.front() != '.') return std::nullopt;
  // From the end: random, '-', counter, '-', process id, ".tmp-".
  const std::size_t random = digits_before(name, name.size());
  if (random == std::string_view::npos || random == 0 || name[random - 1] != '-') {
    return std::nullopt;
  }
  const std::size_t counter = digits_before(name, random - 1);
  if (counter == std::string_view::npos || counter == 0 || name[counter - 1] != '-') {
    return std::nullopt;
  }
  const std::size_t pid_start = digits_before(name, counter - 1);
  if (pid_start == std::string_view::npos || pid_start < kMarker.size() + 1 ||
      name.substr(pid_start - kMarker.size(), kMarker.size()) != kMarker) {
    return std::nullopt;
  }
  // The borrowed start of the target's name is not empty.
  if (pid_start - kMarker.size() < 2) return std::nullopt;
  pid_t pid = 0;
  const char* first = name.data() + pid_start;
  const char* last = name.data() + counter - 1;
  const auto [end, error] = std::from_chars(first, last, pid);
  if (error != std::errc{} || end != last || pid <= 0) return std::nullopt;
  return pid;
}

}  // namespace tavolen::base
