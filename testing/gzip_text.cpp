/*
 * Compresses a text with a single zlib call, into a buffer sized beforehand so that no output loop
 * is needed.
 */
#include "testing/gzip_text.h"

#include <gtest/gtest.h>
#include <zlib.h>

namespace tavolen::testing {

std::string gzip_text(std::string_view text) {
  z_stream stream{};
  // 15 window bits plus 16: a gzip header and trailer around the data.
  if (deflateInit2(&stream, Z_BEST_SPEED, Z_DEFLATED, 15 + 16, 8, Z_DEFAULT_STRATEGY) != Z_OK) {
    ADD_FAILURE() << "zlib could not start a gzip stream";
    return {};
  }
  // The bound depends on the stream's settings, so it is asked for after the stream is set up.
  std::string out(deflateBound(&stream, static_cast<uLong>(text.size())) + 32, '\0');
  stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(text.data()));
  stream.avail_in = static_cast<uInt>(text.size());
  stream.next_out = reinterpret_cast<Bytef*>(out.data());
  stream.avail_out = static_cast<uInt>(out.size());
  const int status = deflate(&stream, Z_FINISH);
  // Cuts the buffer down to the bytes written.
  out.resize(stream.total_out);
  deflateEnd(&stream);
  // Any other status means that the output is incomplete.
  if (status != Z_STREAM_END) ADD_FAILURE() << "gzip compression did not finish";
  return out;
}

}  // namespace tavolen::testing
