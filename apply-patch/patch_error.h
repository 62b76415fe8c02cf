#pragma once

#include <string>
#include <system_error>

namespace tavolen::apply_patch {

// Why a patch could not be read or one of its changes not carried out. The
// message is what the model is shown.
class PatchError {
 public:
  enum class Kind { MissingBegin, MissingEnd, ContextNotFound, Io };

  static PatchError missing_begin() { return PatchError(Kind::MissingBegin, {}, {}); }
  static PatchError missing_end() { return PatchError(Kind::MissingEnd, {}, {}); }
  // `path` is the change's path as the patch wrote it.
  static PatchError context_not_found(std::string path) {
    return PatchError(Kind::ContextNotFound, std::move(path), {});
  }
  static PatchError io(std::error_code error) { return PatchError(Kind::Io, {}, error); }

  Kind kind() const { return kind_; }
  // The patch's path of a ContextNotFound; empty for the other kinds.
  const std::string& path() const { return path_; }
  // The system error of an Io; none for the other kinds.
  std::error_code io_error() const { return io_error_; }

  std::string message() const;

 private:
  PatchError(Kind kind, std::string path, std::error_code io_error)
      : kind_(kind), path_(std::move(path)), io_error_(io_error) {}

  Kind kind_;
  std::string path_;
  std::error_code io_error_;
};

}  // namespace tavolen::apply_patch
