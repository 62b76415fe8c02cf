#pragma once

#include <expected>
#include <filesystem>

#include "base/error.h"

namespace tavolen::testing {

// Records in the vault's database, before the application first opens it,
// that the first-run onboarding is done, as its last step does: the first
// page the application loads then shows the workspace, with no reload.
std::expected<void, base::Error> record_onboarding_done(const std::filesystem::path& vault);

}  // namespace tavolen::testing
