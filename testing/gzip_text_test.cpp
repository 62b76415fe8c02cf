/*
 * Checks the compressed text by its first bytes and by decoding it again with zlib, the empty text
 * included.
 */
#include "testing/gzip_text.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include <string>

namespace tavolen::testing {
namespace {

std::string gunzip(const std::string& data) {
  z_stream stream{};
  // Adding 16 makes zlib accept the gzip format only.
  EXPECT_EQ(inflateInit2(&stream, 15 + 16), Z_OK);
  // Decoding is one call into 65536 bytes, so a longer text would not reach the end of the stream.
  std::string out(1 << 16, '\0');
  stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data.data()));
  stream.avail_in = static_cast<uInt>(data.size());
  stream.next_out = reinterpret_cast<Bytef*>(out.data());
  stream.avail_out = static_cast<uInt>(out.size());
  EXPECT_EQ(inflate(&stream, Z_FINISH), Z_STREAM_END);
  out.resize(stream.total_out);
  inflateEnd(&stream);
  return out;
}

TEST(GzipText, WritesAGzipMemberThatDecodesToTheText) {
  const std::string text = "{\"kind\":\"meta\"}\nsecond line\n";
  const std::string packed = gzip_text(text);
  // A gzip member has at least a 10-byte header and an 8-byte trailer, even around no data.
  ASSERT_GE(packed.size(), 18u);
  EXPECT_EQ(static_cast<unsigned char>(packed[0]), 0x1f);
  EXPECT_EQ(static_cast<unsigned char>(packed[1]), 0x8b);
  EXPECT_EQ(gunzip(packed), text);
  EXPECT_EQ(gunzip(gzip_text("")), "");
}

}  // namespace
}  // namespace tavolen::testing
