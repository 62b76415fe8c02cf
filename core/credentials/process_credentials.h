#pragma once

#include <memory>

#include "core/credentials/credential_store.h"

namespace tavolen::core::credentials {

// The process-wide stores, one per provider. The first use builds the store
// from the process environment and "credentials.json" (at most once, even
// under concurrent first use); every use returns a handle to the same store.
std::shared_ptr<CredentialStore> anthropic_credentials();
std::shared_ptr<CredentialStore> openai_credentials();
std::shared_ptr<CredentialStore> gemini_credentials();

}  // namespace tavolen::core::credentials
