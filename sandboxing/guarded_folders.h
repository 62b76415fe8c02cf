#pragma once

#include <filesystem>
#include <string>
#include <vector>

namespace tavolen::sandboxing {

// A folder of the application whose named entries it reads into prompts or
// runs later (the vault's ".tavolen": the profile, skills, flavors and
// workflows). No sandboxed command changes them, by writing, removing,
// renaming or moving the folder aside and making a new one: the application's
// own tools, which ask first, are the way to change them. The folder's other
// entries stay as writable as the policy makes them.
struct GuardedFolder {
  std::filesystem::path folder;
  std::vector<std::string> guarded_entries;  // names of entries in the folder

  friend bool operator==(const GuardedFolder&, const GuardedFolder&) = default;
};

// Guards the folder in every sandbox started from now on in this process.
// The core registers its vault's layout folder when it boots; registering
// the same folder again changes nothing.
void guard_in_sandboxes(GuardedFolder folder);

// The folders registered so far, in the order of registration.
std::vector<GuardedFolder> guarded_folders();

}  // namespace tavolen::sandboxing
