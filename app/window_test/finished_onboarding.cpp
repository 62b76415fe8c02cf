#include "app/window_test/finished_onboarding.h"

#include "base/try.h"
#include "core/config/config.h"
#include "core/service/build_service.h"

namespace tavolen::testing {

std::expected<void, base::Error> record_onboarding_done(const std::filesystem::path& vault) {
  auto db = TRY(core::storage::Db::open(vault / core::service::kDatabaseFileName));
  // The text the onboarding's own request stores (a string, not a boolean).
  return core::config::Config(std::move(db)).set("onboarding_done", "true");
}

}  // namespace tavolen::testing
