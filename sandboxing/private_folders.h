#pragma once

#include <filesystem>
#include <vector>

namespace tavolen::sandboxing {

// A folder of the application that no sandboxed command may read (the data
// directory: the stored API keys, the database, the transcripts), and the
// folder inside it that commands still read and write as before (the vault).
struct PrivateFolder {
  std::filesystem::path folder;
  std::filesystem::path readable;  // empty when nothing inside stays readable

  friend bool operator==(const PrivateFolder&, const PrivateFolder&) = default;
};

// Hides the folder from every sandbox started from now on in this process.
// The core registers its data directory when it boots; registering the same
// folder again changes nothing.
void keep_from_sandboxes(PrivateFolder folder);

// The folders registered so far, in the order of registration.
std::vector<PrivateFolder> private_folders();

}  // namespace tavolen::sandboxing
