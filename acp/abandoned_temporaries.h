#pragma once

#include <cstddef>
#include <filesystem>

namespace tavolen::acp {

// Removes the temporary files of atomic writes (".acp-tmp-<ULID>") that
// their writers left in the task directories under the mailbox `root`,
// killed between creating and renaming them. A writer holds its temporary's
// lock until the rename, so only those no one holds go: a write under way
// in this process or another (a second core on the same folder) keeps its
// file. Gives how many were removed; faults are passed over, since a
// leftover costs only space.
std::size_t remove_abandoned_temporaries(const std::filesystem::path& root);

}  // namespace tavolen::acp
