/*
 * Turns a patch error's kind into its text, appending the path or the system's own message for the
 * two kinds that carry one.
 */
#include "apply-patch/patch_error.h"

namespace tavolen::apply_patch {

std::string PatchError::message() const {
  switch (kind_) {
    case Kind::MissingBegin:
      return "patch is missing `*** Begin Patch`";
    case Kind::MissingEnd:
      return "patch is missing `*** End Patch`";
    case Kind::ContextNotFound:
      return "could not locate the context for an update to " + path_;
    case Kind::Io:
      return "io error: " + io_error_.message();
  }
  return {};
}

}  // namespace tavolen::apply_patch
