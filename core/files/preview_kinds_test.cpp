/*
 * Checks the preview rules with tables of cases, each run through one loop that prints the failing
 * extension or path. The tests go from taking the extension off a path, through the groups of
 * kinds and the signature check, to what the renderer draws. They pass extensions and heads in
 * directly as strings, so no file is read and the paths need not exist.
 */
#include "core/files/preview_kinds.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

namespace tavolen::core::files {
namespace {

using namespace std::string_literals;

TEST(PreviewKindsTest, TheExtensionIsTheLowerCasedTextAfterTheLastDot) {
  struct Case {
    std::string path;
    std::optional<std::string> ext;
  };
  // "name." has an empty extension while "README" has none, and the optional keeps the two apart.
  // "/v.d/plain" shows that a dot in a folder's name does not count.
  const std::vector<Case> cases = {
      {"/v/Report.DOCX", "docx"},
      {"/v/archive.tar.GZ", "gz"},
      {"/v/README", std::nullopt},
      {"/v/.profile", std::nullopt},
      {"/v/name.", ""},
      {"/v.d/plain", std::nullopt},
      {"/v/bad.\xFF\xFE", std::nullopt},
      {"/v/photo.JpEg", "jpeg"},
  };
  for (const auto& c : cases) EXPECT_EQ(lower_ext(c.path), c.ext) << c.path;
}

TEST(PreviewKindsTest, PreviewableKindsArePagedDocumentsImagesAndMedia) {
  for (const char* ext : {"docx", "key", "pages", "ai", "xls", "ppsm"}) {
    EXPECT_TRUE(is_paged_document(ext)) << ext;
    EXPECT_TRUE(has_quick_look_generator(ext)) << ext;
    EXPECT_FALSE(is_av_media(ext)) << ext;
  }
  for (const char* ext : {"mp3", "flac", "mov", "wav"}) {
    EXPECT_TRUE(is_av_media(ext)) << ext;
    EXPECT_TRUE(has_quick_look_generator(ext)) << ext;
  }
  // These kinds are offered without being paged documents or media, so they come from the table of
  // other previewable kinds alone.
  for (const char* ext : {"png", "jpeg", "webp", "heic", "psd", "tiff"}) {
    EXPECT_TRUE(has_quick_look_generator(ext)) << ext;
    EXPECT_FALSE(is_paged_document(ext) || is_av_media(ext)) << ext;
  }
  // "PNG" is refused because the match is exact and callers are expected to lower-case first. The
  // empty string would be accepted if a table had an unfilled slot.
  for (const char* ext : {"pdf", "zip", "txt", "md", "", "PNG", "svg"}) {
    EXPECT_FALSE(has_quick_look_generator(ext)) << ext;
  }
}

TEST(PreviewKindsTest, TheHeadMustAgreeWithTheExtension) {
  struct Case {
    std::string ext;
    std::string head;
    bool agrees;
  };
  const std::string png_signature = "\x89PNG\r\n\x1A\n"s;
  // The refused rows sit close to the limits: 0xDF is one below the 0xE0 that mp3 needs, and 0xE0
  // is too low for aac. A bare "ftyp" fails for mov because the mark must start at byte 4. Heads
  // with zero bytes carry the s suffix, without which the string would end at the first zero.
  // "ftyp" is a separate literal because its "f" is a hexadecimal digit and would be read as part
  // of "\x18".
  const std::vector<Case> cases = {
      {"docx", "PK\x03\x04", true},
      {"docx", "plain text here", false},
      {"doc", "\xD0\xCF\x11\xE0\xA1\xB1\x1A\xE1rest"s, true},
      {"doc", "\xD0\xCF\x11\xE0\xA1\xB1\x1A"s, false},  // one byte short
      {"png", png_signature, true},
      {"png", "\x89PNG"s, false},
      {"jpg", "\xFF\xD8\xFF\xE0"s, true},
      {"jpeg", "\xFF\xD8"s, false},
      {"gif", "GIF89a", true},
      {"bmp", "BMxx", true},
      {"tif", "II\x2A\x00"s, true},
      {"tiff", "MM\x00\x2A"s, true},
      {"tiff", "MM\x2A\x00"s, false},
      {"psd", "8BPS", true},
      {"ai", "%PDF-1.7", true},
      {"ai", "%!PS-Adobe", true},
      {"ai", "PK", false},
      {"wav", "RIFF\x24\x00\x00\x00WAVE"s, true},
      {"wav", "RIFF\x24\x00\x00\x00WEBP"s, false},
      {"webp", "RIFF\x24\x00\x00\x00WEBP"s, true},
      {"webp", "RIFF"s, false},
      {"mp4",
       "\x00\x00\x00\x18"
       "ftyp"s,
       true},
      {"heic",
       "\x00\x00\x00\x18"
       "ftyp"s,
       true},
      {"mov",
       "\x00\x00\x00\x18"
       "moov"s,
       false},
      {"mov", "ftyp"s, false},
      {"flac", "fLaC", true},
      {"mp3", "\xFF\xFB"s, true},  // two bytes are enough
      {"mp3", "\xFF"s, false},
      {"mp3", "\xFF\xDF"s, false},
      {"mp3", "ID3\x04"s, true},
      {"aac", "\xFF\xF1"s, true},
      {"aac", "\xFF\xE0"s, false},
      {"heif", "", false},
      {"pdf", "", true},  // no signature known: never refused here
      {"txt", "anything", true},
  };
  for (const auto& c : cases) {
    // The head can hold unprintable bytes, so a failure reports its length instead.
    EXPECT_EQ(head_looks_like(c.ext, c.head), c.agrees) << c.ext << " " << c.head.size();
  }
}

TEST(PreviewKindsTest, TheRendererDrawsImagesAndIllustratorFilesHoldingPdf) {
  struct Case {
    std::string ext;
    std::string head;
    bool drawn;
  };
  // The refused heads all carry the right signature for their extension, so the refusal comes from
  // the kind and not from damaged content. Only "ai" is decided by the head: PDF is drawn,
  // PostScript is not.
  const std::vector<Case> cases = {
      {"png", "\x89PNG\r\n\x1A\n"s, true},
      {"jpeg", "\xFF\xD8\xFF"s, true},
      {"webp", "RIFF\x24\x00\x00\x00WEBP"s, true},
      {"heic",
       "\x00\x00\x00\x18"
       "ftyp"s,
       true},
      {"tiff", "II\x2A\x00"s, true},
      {"ai", "%PDF-1.7", true},
      {"ai", "%!PS-Adobe", false},
      {"docx", "PK\x03\x04", false},
      {"xls", "\xD0\xCF\x11\xE0\xA1\xB1\x1A\xE1"s, false},
      {"pages", "PK\x03\x04", false},
      {"key", "PK\x03\x04", false},
      {"psd", "8BPS", false},
      {"mp3", "ID3\x04"s, false},
      {"flac", "fLaC", false},
      {"mp4",
       "\x00\x00\x00\x18"
       "ftyp"s,
       false},
      {"mov",
       "\x00\x00\x00\x18"
       "ftyp"s,
       false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(renderer_draws(c.ext, c.head), c.drawn) << c.ext;
    // Only kinds a preview is offered for reach the question.
    EXPECT_TRUE(has_quick_look_generator(c.ext)) << c.ext;
  }
}

}  // namespace
}  // namespace tavolen::core::files
