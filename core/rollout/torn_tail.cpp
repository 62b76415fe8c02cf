/*
 * Saves the cut-off end of a transcript in a sibling file. It tries numbered names in turn until
 * one creation succeeds, and an I/O error ends the search at once.
 */
#include "core/rollout/torn_tail.h"

#include <string>

#include "base/file.h"
#include "base/io_error_of.h"
#include "core/rollout/io_error_kind.h"

namespace tavolen::core::rollout {
namespace {

// Enough names for every crash a transcript could plausibly see.
constexpr int kMaxTornCopies = 1000;

}  // namespace

std::expected<std::filesystem::path, IoError> keep_torn_tail(
    const std::filesystem::path& transcript, std::string_view tail) {
  const std::string base = transcript.native() + ".torn";
  for (int n = 1; n <= kMaxTornCopies; ++n) {
    std::filesystem::path copy(n == 1 ? base : base + "." + std::to_string(n));
    auto created = base::create_file_if_absent(copy, tail, 0600);
    if (!created) return std::unexpected(base::io_error_of(created.error()));
    // A false result means the name is already taken, so the next number is tried; after 1000
    // taken names the call fails.
    if (*created) return copy;
  }
  return std::unexpected(io_error(IoErrorKind::kInvalidInput,
                                  "no free name for the torn line of " + transcript.native()));
}

}  // namespace tavolen::core::rollout
