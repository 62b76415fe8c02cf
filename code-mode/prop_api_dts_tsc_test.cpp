/*
 * Runs the real TypeScript compiler over generated declarations, which string comparisons cannot
 * prove valid. It writes the declaration and two cells into a temporary directory, compiles each
 * cell by a shell command and checks the exit status.
 */
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "code-mode/prop_api_dts.h"

namespace tavolen::code_mode {
namespace {

void write_text(const std::filesystem::path& path, const std::string& text) {
  std::ofstream out(path, std::ios::binary);
  out << text;
}

// The front end's compiler accepts the declaration and a cell written
// against it, and refuses a cell that paints an op the scene does not know.
TEST(PropApiDtsCompiles, TheFrontEndsCompilerAcceptsTheDeclaration) {
  const std::filesystem::path tsc = TAVOLEN_WEB_TSC;
  if (!std::filesystem::exists(tsc)) GTEST_SKIP() << "no TypeScript compiler at " << tsc;
  // The random seed and process id in the name keep test processes running at the same time out of
  // each other's files.
  const auto dir =
      std::filesystem::temp_directory_path() /
      ("tavolen-dts-" + std::to_string(::testing::UnitTest::GetInstance()->random_seed()) + "-" +
       std::to_string(::getpid()));
  std::filesystem::create_directories(dir);
  // The file name matters: both cells import from './api', which resolves to api.d.ts beside them.
  write_text(dir / "api.d.ts",
             prop_api_dts({{"Row", nlohmann::json::parse(
                                       R"({"type":"object","properties":{"id":{"type":"integer"}},)"
                                       R"("required":["id"]})")}}));
  // Uses the alias, all four ops and each CodeModeApi member, with optional fields both given and
  // left out.
  const std::string good =
      "import type { CodeModeApi, Row, Scene } from './api';\n"
      "export const cell = (api: CodeModeApi): void => {\n"
      "  const row: Row = { id: 1 };\n"
      "  const scene: Scene = { ops: [\n"
      "    { op: 'rect', x: 0, y: 0, w: 320, h: 180, fill: '#fff', on_click: 'bg' },\n"
      "    { op: 'text', x: 4, y: 20, text: String(row.id), size: 12 },\n"
      "    { op: 'line', x1: 0, y1: 0, x2: 1, y2: 1 }, { op: 'circle', cx: 1, cy: 1, r: 1 } ] };\n"
      "  api.paint(scene);\n"
      "  api.on('bg', () => api.paint({ ops: [] }));\n"
      "  void api.props;\n"
      "};\n";
  // The unknown op is the point of this cell, so a declaration that accepted anything would fail
  // the test.
  const std::string bad =
      "import type { CodeModeApi } from './api';\n"
      "export const cell = (api: CodeModeApi): void => { api.paint({ ops: [{ op: 'square' }] }); "
      "};\n";
  write_text(dir / "good.ts", good);
  write_text(dir / "bad.ts", bad);
  // Each run overwrites out.txt, so output must be read before the next call.
  const auto compile = [&](const char* file) {
    const std::string command =
        tsc.string() + " --noEmit --strict --target es2020 --module esnext " +
        (dir / file).string() + " > " + (dir / "out.txt").string() + " 2>&1";
    return std::system(command.c_str());
  };
  EXPECT_EQ(compile("good.ts"), 0) << std::ifstream(dir / "out.txt").rdbuf();
  EXPECT_NE(compile("bad.ts"), 0);
  // Reached even after a failed EXPECT, which does not leave the test.
  std::filesystem::remove_all(dir);
}

}  // namespace
}  // namespace tavolen::code_mode
