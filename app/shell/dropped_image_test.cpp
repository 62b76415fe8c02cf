/*
 * Tests the type detection on short byte strings, then the file reading on real files in a
 * temporary directory, and last the command as the page receives it. The samples hold just enough
 * of each format to be recognised, and the file tests extend them with filler to reach a wanted
 * size. Refusals are compared as whole messages, so a change of wording in the reader shows up
 * here.
 */
#include "app/shell/dropped_image.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <string>

#include "runtime/runtime.h"
#include "runtime/task.h"
#include "testing/temp_dir.h"
#include "testing/whole_file.h"

namespace tavolen::app {
namespace {

namespace fs = std::filesystem;
using namespace std::string_literals;

// The first bytes of a small file of each kind the editor shows.
const std::string kPng = "\x89PNG\r\n\x1a\n\0\0\0\rIHDR"s;
// The s suffix keeps the zero bytes in these samples; converted from a plain C string, this one
// would end after "\xe0".
const std::string kJpeg = "\xff\xd8\xff\xe0\0\x10JFIF\0"s;
const std::string kGif = "GIF89a\x01\0\x01\0"s;
const std::string kWebp = "RIFF\x24\0\0\0WEBPVP8 "s;
// Exactly 18 bytes, the shortest head taken for a bitmap: 14 of file header and the 4-byte size of
// the info header.
const std::string kBmp = "BM\x46\0\0\0\0\0\0\0\x36\0\0\0\x28\0\0\0"s;
const std::string kTiff = "II*\0\x08\0\0\0"s;
// The literal is split because a hex escape takes every hex digit that follows: in one piece,
// "\x1cf" would swallow the 'f' of "ftyp".
const std::string kAvif =
    "\0\0\0\x1c"
    "ftypavif\0\0\0\0"s;
const std::string kHeic =
    "\0\0\0\x18"
    "ftypheic\0\0\0\0"s;
// The declaration and the comment before the root make the detection look past the first '<'.
const std::string kSvg =
    "<?xml version=\"1.0\"?>\n<!-- a dot -->\n<svg xmlns=\"http://www.w3.org/2000/svg\"/>";

// Each near miss fails at a different check: "<svgx/>" on the character after the tag name, "BM"
// on its length, the WAVE file on the bytes at offset 8, "isom" on the list of brands, and
// "\x89PNG" for having 4 of the signature's 8 bytes.
TEST(ImageTypeTest, KnowsEachImageByItsBytesNotItsName) {
  struct Case {
    std::string head;
    std::string name;
    std::optional<std::string_view> type;
  };
  const Case cases[] = {
      {kPng, "shot.png", "image/png"},
      {kPng, "shot.jpg", "image/png"},  // the bytes decide
      {kJpeg, "photo", "image/jpeg"},
      {kGif, "a.gif", "image/gif"},
      {"GIF87a\x01\0"s, "a.gif", "image/gif"},
      {kWebp, "a.webp", "image/webp"},
      {kBmp, "a.bmp", "image/bmp"},
      {kTiff, "a.tif", "image/tiff"},
      {"MM\0*\0\0\0\x08"s, "a.tiff", "image/tiff"},
      {kAvif, "a.avif", "image/avif"},
      {kHeic, "a.heic", "image/heic"},
      {kSvg, "dot.svg", "image/svg+xml"},
      {"\xef\xbb\xbf<svg>"s, "Dot.SVG", "image/svg+xml"},
      // Not images, or not enough of one.
      {kSvg, "dot.xml", std::nullopt},  // SVG only under its own name
      {"plain words <svg", "notes.svg", std::nullopt},
      {"<svgx/>", "x.svg", std::nullopt},
      {"BM", "tiny.bmp", std::nullopt},
      {"RIFF\x24\0\0\0WAVEfmt "s, "sound.webp", std::nullopt},
      {"\0\0\0\x18"
       "ftypisom\0\0\0\0"s,
       "movie.heic", std::nullopt},
      {"\x89PNG", "cut.png", std::nullopt},
      {"%PDF-1.7", "scan.png", std::nullopt},
      {"", "empty.png", std::nullopt},
  };
  for (const Case& c : cases) EXPECT_EQ(image_type_of(c.head, c.name), c.type) << c.name;
}

class DroppedImageTest : public ::testing::Test {
 protected:
  // Writes the file and returns its full path, which the reader needs because it refuses relative
  // ones.
  fs::path make(const std::string& name, const std::string& bytes) {
    const fs::path path = dir_.path() / name;
    testing::write_file(path, bytes);
    return path;
  }

  testing::TempDir dir_;
};

TEST_F(DroppedImageTest, ReadsAnImageWholeWithItsNameAndType) {
  // With 100016 bytes the file is larger than the reader's 64 KiB chunk, so the content has to be
  // put together from several reads.
  const std::string png = kPng + std::string(100000, '\x7f');
  const auto image = read_dropped_image(make("Screen shot é.png", png));
  ASSERT_TRUE(image.has_value()) << image.error().to_string();
  EXPECT_EQ(image->name, "Screen shot é.png");
  EXPECT_EQ(image->mime_type, "image/png");
  EXPECT_EQ(image->bytes, png);
}

TEST_F(DroppedImageTest, RefusesWhatIsNotAnImageFileOfItsOwn) {
  const fs::path image = make("real.png", kPng);
  fs::create_symlink(image, dir_.path() / "link.png");
  fs::create_directory(dir_.path() / "folder.png");
  // The pipe has no writer, so a plain open for reading would hang the test instead of failing it.
  ASSERT_EQ(::mkfifo((dir_.path() / "pipe.png").c_str(), 0600), 0);
  make("words.png", "just words\n");
  // This file has 1016 bytes and the next exactly 1000, so under a limit of 1000 one is refused
  // and the other just fits. The larger one is also read under a higher limit, which shows that
  // its size alone was the reason.
  make("big.png", kPng + std::string(1000, 'x'));
  make("exact.png", kPng + std::string(1000 - kPng.size(), 'x'));

  struct Case {
    fs::path path;
    std::uint64_t max;
    std::string text;  // empty: read
  };
  const Case cases[] = {
      {"real.png", 1000, "cannot insert \"real.png\": not an absolute path"},
      {dir_.path() / "link.png", 1000, "cannot insert \"link.png\": it is a symbolic link"},
      {dir_.path() / "folder.png", 1000, "cannot insert \"folder.png\": not a regular file"},
      // A pipe would block the read for good.
      {dir_.path() / "pipe.png", 1000, "cannot insert \"pipe.png\": not a regular file"},
      {dir_.path() / "words.png", 1000,
       "cannot insert \"words.png\": not an image (PNG, JPEG, GIF, WebP, SVG, AVIF, BMP, TIFF or "
       "HEIC)"},
      {dir_.path() / "big.png", 1000, "cannot insert \"big.png\": larger than 1000 bytes"},
      {dir_.path() / "big.png", 1024 * 1024 + 0, ""},
      {dir_.path() / "exact.png", 1000, ""},
      {dir_.path() / "gone.png", 1000,
       "cannot insert \"gone.png\": No such file or directory (os error 2)"},
  };
  for (const Case& c : cases) {
    const auto read = read_dropped_image(c.path, c.max);
    if (c.text.empty()) {
      // The streamed text is evaluated only when the expectation fails, so `error()` is not called
      // on a result that holds an image.
      EXPECT_TRUE(read.has_value()) << c.path << ": " << read.error().to_string();
    } else {
      // An assertion rather than an expectation, because the next line reads the error, which
      // exists only if the read was refused.
      ASSERT_FALSE(read.has_value()) << c.path;
      EXPECT_EQ(read.error().to_string(), c.text) << c.path;
    }
  }
}

TEST_F(DroppedImageTest, TheDefaultLimitIsTwentyMebibytes) {
  // The signature's length is subtracted so that the file is one byte over the limit: 20971521
  // bytes.
  const std::string over = kPng + std::string(kMaxDroppedImageBytes + 1 - kPng.size(), '\0');
  const auto read = read_dropped_image(make("huge.png", over));
  ASSERT_FALSE(read.has_value());
  EXPECT_EQ(read.error().to_string(), "cannot insert \"huge.png\": larger than 20 MiB");
}

TEST_F(DroppedImageTest, TheCommandAnswersTheBytesInBase64) {
  // The added 0xff makes 11 bytes, which do not divide by 3, so the expected text also covers
  // padding: 16 characters ending in "=".
  const fs::path gif = make("dot.gif", kGif + "\xff"s);
  runtime::Runtime runtime(1);
  auto answer = runtime.block_on(read_dropped_image_command(gif.native()));
  ASSERT_TRUE(answer.has_value()) << answer.error().to_string();
  EXPECT_EQ(*answer,
            (nlohmann::json{
                {"name", "dot.gif"}, {"mimeType", "image/gif"}, {"data", "R0lGODlhAQABAP8="}}));

  // A refusal has to come through the command as an error with the reader's own message, not as a
  // result.
  auto refused = runtime.block_on(read_dropped_image_command("dot.gif"));
  ASSERT_FALSE(refused.has_value());
  EXPECT_EQ(refused.error().to_string(), "cannot insert \"dot.gif\": not an absolute path");
}

}  // namespace
}  // namespace tavolen::app
