// "fs/previewImage": a still of a file, rendered by a program of its own so
// that a file which hangs or crashes the decoder takes only that program
// down, and the rendering can be killed when it takes too long.

#include "core/files/file_preview.h"

#include <fcntl.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <boost/asio/this_coro.hpp>
#include <cerrno>
#include <mutex>
#include <optional>
#include <string>
#include <system_error>
#include <utility>

#include "base/file.h"
#include "core/files/base64_data.h"
#include "core/files/preview_kinds.h"
#include "core/server/method_answers.h"
#include "protocol/files/file_results.h"
#include "runtime/blocking_pool.h"
#include "runtime/cancellation_token.h"
#include "runtime/mpsc.h"
#include "runtime/sleep.h"
#include "runtime/task.h"
#include "sandboxing/child_environment.h"
#include "sandboxing/process_run.h"

namespace tavolen::core::files {
namespace {

namespace fs = std::filesystem;
using jsonrpc::Value;
using server::failed;
using server::kFileGone;
using server::missing;
using server::RequestResult;

constexpr std::string_view kTooLarge = "This file is too large to preview.";
constexpr std::string_view kNoPreview = "No preview is available for this file.";
constexpr std::string_view kTooLong = "Rendering a preview of this file took too long.";

RequestResult refusal(std::string_view message) { return std::unexpected(missing(message)); }

// The renderings under way, counted by the tokens in a bounded queue: a
// rendering waits for room to put its token in and takes one out when it
// ends. Waiters are let in as room appears, in the order they came.
class PreviewPermits {
 public:
  PreviewPermits() {
    auto [sender, receiver] = runtime::channel<char>(runtime::Executor{}, kPreviewPermits);
    sender_ = std::move(sender);
    receiver_ = std::move(receiver);
  }

  runtime::Awaitable<void> acquire() {
    auto sending = sender_.send('p');
    co_await std::move(sending);
  }

  void release() {
    std::lock_guard hold(mutex_);
    receiver_.try_recv();
  }

 private:
  runtime::Sender<char> sender_;
  std::mutex mutex_;  // the queue has one receiving end
  runtime::Receiver<char> receiver_;
};

PreviewPermits& preview_permits() {
  static PreviewPermits permits;
  return permits;
}

struct PermitHeld {
  PermitHeld() = default;
  PermitHeld(const PermitHeld&) = delete;
  PermitHeld& operator=(const PermitHeld&) = delete;
  ~PermitHeld() { preview_permits().release(); }
};

// A fresh private folder for one rendering, removed with its content.
class RenderFolder {
 public:
  static std::expected<RenderFolder, std::error_code> create() {
    std::error_code error;
    std::string pattern = (fs::temp_directory_path(error) / "tavolen-preview-XXXXXX").string();
    if (error) return std::unexpected(error);
    if (::mkdtemp(pattern.data()) == nullptr) {
      return std::unexpected(std::error_code(errno, std::generic_category()));
    }
    return RenderFolder(fs::path(pattern));
  }
  RenderFolder(RenderFolder&& other) noexcept : path_(std::exchange(other.path_, {})) {}
  RenderFolder& operator=(RenderFolder&&) = delete;
  ~RenderFolder() {
    std::error_code ignored;
    if (!path_.empty()) fs::remove_all(path_, ignored);
  }
  const fs::path& path() const { return path_; }

 private:
  explicit RenderFolder(fs::path path) : path_(std::move(path)) {}
  fs::path path_;
};

// The size of the file, links followed; none when it cannot be read.
std::optional<std::uint64_t> size_on_disk(const fs::path& path) {
  struct stat status {};
  if (::stat(path.c_str(), &status) != 0) return std::nullopt;
  return static_cast<std::uint64_t>(status.st_size);
}

// At most the first kPreviewHeadBytes of the file; empty when unreadable.
std::string file_head(const fs::path& path) {
  auto file = base::FileDescriptor::open(path, O_RDONLY);
  if (!file) return {};
  std::array<char, kPreviewHeadBytes> head{};
  std::size_t filled = 0;
  while (filled < head.size()) {
    auto read = base::read_some(file->get(), std::span<char>(head).subspan(filled));
    if (!read || *read == 0) break;
    filled += *read;
  }
  return std::string(head.data(), filled);
}

// The first PNG the renderer left, in listing order; none without one.
std::optional<std::string> rendered_png(const fs::path& folder) {
  std::error_code error;
  for (fs::directory_iterator it(folder, error), end; !error && it != end; it.increment(error)) {
    const auto& name = it->path();
    if (name.extension() != ".png") continue;
    auto bytes = base::read_file(name);
    if (!bytes) return std::nullopt;
    return std::move(*bytes);
  }
  return std::nullopt;
}

runtime::Awaitable<void> cancel_after(runtime::CancellationToken token,
                                      std::chrono::steady_clock::duration delay) {
  co_await runtime::sleep_for(delay);
  token.cancel();
}

template <class Work>
runtime::Awaitable<std::optional<std::invoke_result_t<Work>>> on_pool(Work work) {
  try {
    auto running = runtime::default_blocking_pool().run(std::move(work));
    auto result = co_await std::move(running);
    co_return std::optional(std::move(result));
  } catch (const std::exception&) {
    co_return std::nullopt;
  }
}

// Runs the renderer on the file into `folder`; the error is the refusal.
runtime::Awaitable<RequestResult> render(const PreviewRenderer& renderer, const fs::path& path,
                                         const fs::path& folder) {
  sandboxing::ProcessCommand command{renderer.program.string(),
                                     {"-t", "-s", "1000", "-o", folder.string(), path.string()},
                                     folder,
                                     sandboxing::without_secrets(sandboxing::process_environment()),
                                     std::nullopt};
  runtime::CancellationToken deadline;
  // The timer task is dropped, and so stopped, when the rendering ends.
  auto executor = co_await boost::asio::this_coro::executor;
  const auto timer = runtime::spawn(executor, cancel_after(deadline, renderer.timeout));
  auto running = sandboxing::run_process(std::move(command), deadline);
  auto run = co_await std::move(running);
  if (!run) {
    if (run.error().kind() == Error::Kind::Canceled) co_return refusal(kTooLong);
    co_return refusal(run.error().own_text());
  }
  co_return Value(nullptr);
}

}  // namespace

fs::path default_preview_program() {
  std::error_code error;
  const auto self = fs::read_symlink("/proc/self/exe", error);
  if (error) return "tavolen-preview";
  return self.parent_path() / "tavolen-preview";
}

runtime::Awaitable<server::RequestResult> preview_image(PreviewRenderer renderer, fs::path path) {
  auto sizing = on_pool([path] { return size_on_disk(path); });
  const auto size = co_await std::move(sizing);
  if (!size || !*size) co_return refusal(kFileGone);
  if (**size > kPreviewMaxBytes) co_return refusal(kTooLarge);
  const auto ext = lower_ext(path);
  if (!ext || !has_quick_look_generator(*ext) || **size == 0) co_return refusal(kNoPreview);
  auto reading = on_pool([path] { return file_head(path); });
  const auto head = co_await std::move(reading);
  if (!head_looks_like(*ext, head.value_or(std::string())) ||
      !renderer_draws(*ext, head.value_or(std::string()))) {
    co_return refusal(kNoPreview);
  }

  auto waiting = preview_permits().acquire();
  co_await std::move(waiting);
  const PermitHeld permit;
  auto folder = RenderFolder::create();
  if (!folder) co_return failed(Error::io(folder.error()));
  auto rendering = render(renderer, path, folder->path());
  auto rendered = co_await std::move(rendering);
  if (!rendered) co_return rendered;

  auto collecting = on_pool([dir = folder->path()] { return rendered_png(dir); });
  const auto png = co_await std::move(collecting);
  if (!png) co_return refusal("the preview could not be collected");
  if (!*png) co_return refusal(kNoPreview);
  co_return protocol::to_json(
      protocol::FilePreviewResponse{.image = "data:image/png;base64," + encode_base64(**png),
                                    .paged = is_paged_document(*ext),
                                    .media = is_av_media(*ext)});
}

}  // namespace tavolen::core::files
