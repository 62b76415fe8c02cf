// A 1,000-hunk update of a 10 MB file, beside reading the same file and
// writing it back once: the floor any update of that file pays.

#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <string>
#include <vector>

#include "apply-patch/apply_file_change.h"
#include "apply-patch/parse_patch.h"
#include "testing/temp_dir.h"
#include "testing/whole_file.h"

namespace tavolen::apply_patch {
namespace {

constexpr std::size_t kFileBytes = std::size_t{10} * 1024 * 1024;
constexpr std::size_t kHunks = 1000;
constexpr std::size_t kContext = 3;

// Code-like lines, with the blank and closing-brace lines that make common
// context lines.
std::string line_text(std::size_t index) {
  if (index % 10 == 0) return "";
  if (index % 10 == 9) return "  }";
  char buffer[96];
  std::snprintf(buffer, sizeof buffer,
                "    total_%07zu += weigh(sample[%zu], factor * %zu);  // step", index, index % 977,
                index % 13);
  return buffer;
}

std::string edited(const std::string& line) { return line + " (edited)"; }

struct Scene {
  testing::TempDir dir;
  std::string path = (dir.path() / "big.cpp").string();
  std::vector<std::string> lines;
  FileChange forward;   // edits one line per hunk
  FileChange backward;  // takes the edits back

  Scene() {
    std::string text;
    for (std::size_t index = 0; text.size() < kFileBytes; ++index) {
      lines.push_back(line_text(index));
      text += lines.back() + "\n";
    }
    testing::write_file(path, text);
    FileChange::Update there{"big.cpp", {}}, back{"big.cpp", {}};
    const std::size_t stride = lines.size() / kHunks;
    for (std::size_t hunk = 0; hunk < kHunks; ++hunk) {
      // The edited line sits amid context that includes blank and brace lines.
      const std::size_t at = hunk * stride + stride / 2 + 3;
      Hunk forth, undo;
      for (std::size_t k = at - kContext; k <= at + kContext; ++k) {
        const std::string& line = lines[k];
        forth.old_lines.push_back(line);
        forth.new_lines.push_back(k == at ? edited(line) : line);
      }
      undo.old_lines = forth.new_lines;
      undo.new_lines = forth.old_lines;
      there.hunks.push_back(std::move(forth));
      back.hunks.push_back(std::move(undo));
    }
    forward = {std::move(there)};
    backward = {std::move(back)};
  }
};

Scene& scene() {
  static Scene instance;
  return instance;
}

// One read into a buffer of the file's size and one write back in place,
// with nothing in between: the least any update of the file costs.
bool read_and_write_once(const std::string& path, std::string& buffer) {
  const int in = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (in < 0) return false;
  buffer.resize(static_cast<std::size_t>(::lseek(in, 0, SEEK_END)));
  const bool read_all =
      ::pread(in, buffer.data(), buffer.size(), 0) == static_cast<ssize_t>(buffer.size());
  ::close(in);
  const int out = ::open(path.c_str(), O_WRONLY | O_TRUNC | O_CLOEXEC);
  if (!read_all || out < 0) return false;
  const bool written =
      ::write(out, buffer.data(), buffer.size()) == static_cast<ssize_t>(buffer.size());
  return ::close(out) == 0 && written;
}

void BM_ReadAndWriteOnce(benchmark::State& state) {
  const Scene& s = scene();
  for (auto _ : state) {
    std::string buffer;
    if (!read_and_write_once(s.path, buffer)) {
      state.SkipWithError("reading or writing failed");
      break;
    }
    benchmark::DoNotOptimize(buffer);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * kFileBytes));
}

void BM_Apply1000HunkUpdate(benchmark::State& state) {
  Scene& s = scene();
  bool there = true;
  for (auto _ : state) {
    const auto applied = apply_file_change(s.path, there ? s.forward : s.backward);
    if (!applied) {
      state.SkipWithError(applied.error().message().c_str());
      break;
    }
    there = !there;
  }
  // Leave the file as it was made for the next benchmark.
  if (!there) (void)apply_file_change(s.path, s.backward);
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * kFileBytes));
}

// The same update as the model writes it, read back into hunks.
std::string patch_text(const FileChange& change) {
  std::string text = "*** Begin Patch\n*** Update File: big.cpp\n";
  for (const Hunk& hunk : std::get<FileChange::Update>(change.kind).hunks) {
    text += "@@\n";
    for (std::size_t k = 0; k < hunk.old_lines.size(); ++k) {
      if (hunk.old_lines[k] == hunk.new_lines[k]) {
        text += " " + hunk.old_lines[k] + "\n";
      } else {
        text += "-" + hunk.old_lines[k] + "\n+" + hunk.new_lines[k] + "\n";
      }
    }
  }
  return text + "*** End Patch\n";
}

void BM_Parse1000HunkPatch(benchmark::State& state) {
  const std::string text = patch_text(scene().forward);
  const auto once = parse_patch(text);
  if (!once || *once != std::vector<FileChange>{scene().forward}) {
    state.SkipWithError("the patch does not read back as the update");
    return;
  }
  for (auto _ : state) {
    auto changes = parse_patch(text);
    benchmark::DoNotOptimize(changes);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text.size()));
}

BENCHMARK(BM_ReadAndWriteOnce)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Apply1000HunkUpdate)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Parse1000HunkPatch)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace tavolen::apply_patch
