#include "core/turn_machinery/core_components.h"

#include <utility>

#include "base/environment.h"

namespace tavolen::core::turn_machinery {

CoreComponents CoreComponents::with_credentials(credentials::CredentialStores credentials) {
  return CoreComponents{
      .credentials = std::move(credentials),
      // The provider's own variable points the key check elsewhere (a
      // proxy, a test server), as it does the model client.
      .key_check = model_client::KeyCheck::from_env(base::process_env),
      .desktop_opener = desktop_open::gio_desktop_opener(),
      .preview_renderer = {files::default_preview_program()},
  };
}

}  // namespace tavolen::core::turn_machinery
