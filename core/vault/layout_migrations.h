#pragma once

#include "core/vault/vault.h"

namespace tavolen::core::vault {

// Brings a vault laid out by an older version of the program into the
// current layout. The boot runs them in this order before the scaffold; none
// writes a marker, each re-examines the vault on every start and leaves a
// vault in the current layout as it is. Failures are skipped (see
// tree_moves.h): nothing here fails the boot.

// Root "skills", "workflows" and "knowledge" into .tavolen/skills,
// .tavolen/workflows and .tavolen/memory.
void migrate_to_global_layout(const Vault& vault);

// The former "global" place's tools, memory, skills and workflows into the
// root's layout directory, and a root profile.md into .tavolen.
void migrate_global_tavolen_layout(const Vault& vault);

// What is left of "global" merged into the root, colliding entries staying.
void migrate_global_to_root(const Vault& vault);

// Root "projects" folders become spaces; the loose entries of the root are
// gathered into the default space "personal".
void migrate_projects_to_spaces(const Vault& vault);

// The four, in the boot's order.
void migrate_vault_layout(const Vault& vault);

}  // namespace tavolen::core::vault
