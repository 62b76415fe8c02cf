/*
 * Runs the frame reader over byte strings held in memory and compares what comes out with expected
 * text. A scripted stream hands out its bytes in pieces of a chosen size, and two coroutines drain
 * a reader until the end or the first error, one through copied bodies and one through views.
 * Their results are plain vectors of strings, so a test compares whole runs, errors included. The
 * same scripts run under several chunk sizes because frame boundaries must not depend on how the
 * bytes arrive. The encoder supplies the scripts of the large-body tests and has its own
 * exact-text check at the end.
 */
#include "transport/frame_codec.h"

#include <gtest/gtest.h>

#include <deque>
#include <string>
#include <vector>

#include "runtime/runtime.h"

namespace tavolen::transport {
namespace {

using runtime::Awaitable;

// Wraps a count that is already known in an awaitable, so that read_some can do its copying as a
// plain function and still match the coroutine interface.
Awaitable<std::expected<std::size_t, base::IoError>> ready(std::size_t count) { co_return count; }

// A readable stream that gives its script in chunks of a fixed size, then
// the end of the stream.
class ScriptedReader final : public ByteReader {
 public:
  ScriptedReader(std::string script, std::size_t chunk)
      : script_(std::move(script)), chunk_(chunk) {}
  Awaitable<std::expected<std::size_t, base::IoError>> read_some(std::span<char> out) override {
    // The smallest of three limits wins: with room for 8, a chunk of 3 and 1 byte left, the count
    // is 1. Once the script is used up the count is 0, which the reader takes as the end of the
    // stream. at_ never passes the script's size, so the subtraction cannot wrap.
    std::size_t count = std::min({out.size(), chunk_, script_.size() - at_});
    std::copy_n(script_.data() + at_, count, out.data());
    at_ += count;
    return ready(count);
  }

 private:
  std::string script_;
  std::size_t chunk_;
  std::size_t at_ = 0;
};

// Every outcome of reading frames until the end or an error, as text:
// "body:<bytes>", "end", or the error's text.
Awaitable<std::vector<std::string>> read_all(FrameReader& reader) {
  std::vector<std::string> outcomes;
  for (;;) {
    auto frame = co_await reader.read_frame();
    // An error ends the run, so its text is the last outcome and the reader is not used again
    // after it.
    if (!frame) {
      outcomes.push_back(frame.error().to_string());
      co_return outcomes;
    }
    if (!*frame) {
      outcomes.push_back("end");
      co_return outcomes;
    }
    outcomes.push_back("body:" + **frame);
  }
}

struct ReaderCase {
  const char* name;
  std::string script;
  std::vector<std::string> outcomes;
  // Cases that leave this out run with the default bound; the bound of 1000 lets a short header
  // declaring 1001 be refused without a large script.
  std::uint64_t max_body = kMaxFrameBodyBytes;
};

// Exactly 14 bytes, the number the headers in the cases declare. Changing this text means changing
// those headers and the EncodeFrame test too.
const std::string kNote = R"({"method":"m"})";

std::vector<ReaderCase> reader_cases() {
  // The padded header lines are measured with their line ending: "X-Pad: " is 7 bytes and "\r\n"
  // 2, so 4096 - 9 letters make a line of exactly 4096, and one more letter makes 4097. The script
  // with a zero byte in its body passes its length, 21 header bytes plus 3, because a plain
  // literal would stop at that byte. 18446744073709551616 is one past the 64-bit range and fails
  // as a number, while 18446744073709551615 parses and is then refused by the bound.
  return {
      {"canonical frame then clean end",
       "Content-Length: 14\r\n\r\n" + kNote,
       {"body:" + kNote, "end"}},
      {"lower case name and bare line feeds",
       "content-length: 14\n\n" + kNote,
       {"body:" + kNote, "end"}},
      {"upper case, no space, plus sign",
       "CONTENT-LENGTH:+14\r\n\r\n" + kNote,
       {"body:" + kNote, "end"}},
      {"leading zeros", "Content-Length: 0014\r\n\r\n" + kNote, {"body:" + kNote, "end"}},
      {"carriage returns before the line feed are all cut",
       "Content-Length: 2\r\r\n\r\r\n{}",
       {"body:{}", "end"}},
      {"unicode white space around the value",
       "Content-Length:\xC2\xA0 2\xE3\x80\x80\t\r\n\r\n{}",
       {"body:{}", "end"}},
      {"letters in the value",
       "Content-Length: 1a\r\n\r\n{}",
       {"malformed frame: invalid Content-Length: 1a"}},
      {"nothing after the colon",
       "Content-Length:\r\n\r\n",
       {"malformed frame: invalid Content-Length: "}},
      {"only spaces after the colon",
       "Content-Length:   \r\n\r\n",
       {"malformed frame: invalid Content-Length: "}},
      {"minus sign", "Content-Length: -1\r\n\r\n", {"malformed frame: invalid Content-Length: -1"}},
      {"two plus signs",
       "Content-Length: ++1\r\n\r\n",
       {"malformed frame: invalid Content-Length: ++1"}},
      {"lone plus sign",
       "Content-Length: +\r\n\r\n",
       {"malformed frame: invalid Content-Length: +"}},
      {"overflowing value",
       "Content-Length: 18446744073709551616\r\n\r\n",
       {"malformed frame: invalid Content-Length: 18446744073709551616"}},
      {"space before the colon is another header",
       "Content-Length : 14\r\n\r\n" + kNote,
       {"malformed frame: missing Content-Length header"}},
      {"later Content-Length wins",
       "Content-Length: 99\r\ncontent-length: 2\r\n\r\n{}",
       {"body:{}", "end"}},
      {"Content-Type before and after is skipped",
       "Content-Type: a\r\nContent-Length: 2\r\nContent-Type: b\r\n\r\n{}",
       {"body:{}", "end"}},
      {"line of spaces does not end the header",
       "Content-Length: 2\r\n   \r\n\r\n{}",
       {"body:{}", "end"}},
      {"zero length body",
       "Content-Length: 0\r\n\r\nContent-Length: 2\r\n\r\n{}",
       {"body:", "body:{}", "end"}},
      {"stray line end between frames",
       "Content-Length: 2\r\n\r\n{}\r\nContent-Length: 2\r\n\r\n{}",
       {"body:{}", "malformed frame: missing Content-Length header"}},
      {"empty stream is a clean end", "", {"end"}},
      {"end after the Content-Length line",
       "Content-Length: 5\r\n",
       {"malformed frame: unexpected EOF in header"}},
      {"end inside a header line", "Content-Len", {"malformed frame: unexpected EOF in header"}},
      {"end inside the body", "Content-Length: 5\r\n\r\nab", {"io error: early eof"}},
      {"end before the body", "Content-Length: 5\r\n\r\n", {"io error: early eof"}},
      {"non-UTF-8 header line",
       "X-Bin: \xff\xfe\r\nContent-Length: 2\r\n\r\n{}",
       {"malformed frame: non-UTF-8 header"}},
      {"overlong UTF-8 in a header line",
       "X-Bin: \xC0\xAF\r\n\r\n",
       {"malformed frame: non-UTF-8 header"}},
      {"body is bytes, not checked by the reader",
       std::string("Content-Length: 3\r\n\r\n\xff\x00\x01", 24),
       {std::string("body:\xff\x00\x01", 8), "end"}},
      {"declared length above the bound",
       "Content-Length: 1001\r\n\r\n",
       {"malformed frame: Content-Length 1001 exceeds the limit of 1000 bytes"},
       1000},
      {"header line of exactly the longest length",
       "X-Pad: " + std::string(kMaxHeaderLineBytes - 9, 'p') + "\r\nContent-Length: 2\r\n\r\n{}",
       {"body:{}", "end"}},
      {"header line one byte too long",
       "X-Pad: " + std::string(kMaxHeaderLineBytes - 8, 'p') + "\r\nContent-Length: 2\r\n\r\n{}",
       {"malformed frame: header line longer than 4096 bytes"}},
      {"header line without end",
       std::string(3 * kMaxHeaderLineBytes, '\0'),
       {"malformed frame: header line longer than 4096 bytes"}},
      {"huge declared length with the default bound",
       "Content-Length: 18446744073709551615\r\n\r\n",
       {"malformed frame: Content-Length 18446744073709551615 exceeds the limit of 268435456 "
        "bytes"}},
  };
}

// The parameter is the largest number of bytes the scripted stream gives per read.
class FrameReaderCases : public ::testing::TestWithParam<std::size_t> {};

TEST_P(FrameReaderCases, EveryCaseGivesTheSameOutcomesWhateverTheChunking) {
  runtime::Runtime runtime(1);
  for (const auto& test_case : reader_cases()) {
    SCOPED_TRACE(test_case.name);
    // A new reader for each case keeps bytes left over by a case that ended in an error out of the
    // next one.
    FrameReader reader(std::make_unique<ScriptedReader>(test_case.script, GetParam()),
                       test_case.max_body);
    EXPECT_EQ(runtime.block_on(read_all(reader)), test_case.outcomes);
  }
}

// A chunk of 1 splits every header and line ending, 3 puts the splits at shifting places, and 1 <<
// 20 is longer than any script here, leaving the reader's own request as the limit.
INSTANTIATE_TEST_SUITE_P(Chunks, FrameReaderCases, ::testing::Values(1, 3, 8192, 1 << 20));

TEST(FrameReader, BodiesLargerThanTheBufferAndManyFramesInARow) {
  runtime::Runtime runtime(1);
  // At 115536 bytes the body cannot fit in the 65536-byte buffer. The distinct first and last
  // bytes make a body shifted by one position compare unequal.
  std::string big(kFrameReadBufferBytes + 50'000, 'x');
  big.front() = '<';
  big.back() = '>';
  std::string script;
  // A small frame after each big one shows that bytes read beyond the big body are kept for the
  // next frame.
  for (int i = 0; i < 3; ++i) script += encode_frame(big) + encode_frame("{}");
  for (std::size_t chunk : {std::size_t{7}, std::size_t{10'000}, script.size()}) {
    FrameReader reader(std::make_unique<ScriptedReader>(script, chunk));
    auto outcomes = runtime.block_on(read_all(reader));
    // Three pairs of bodies and the final "end" make 7; the assertion stops the test before the
    // indexing below could run past a shorter result.
    ASSERT_EQ(outcomes.size(), 7u);
    for (int i = 0; i < 3; ++i) {
      EXPECT_EQ(outcomes[2 * i], "body:" + big);
      EXPECT_EQ(outcomes[2 * i + 1], "body:{}");
    }
    EXPECT_EQ(outcomes.back(), "end");
  }
}

// Each view's bytes, copied before the next read.
Awaitable<std::vector<std::string>> read_all_views(FrameReader& reader) {
  std::vector<std::string> bodies;
  for (;;) {
    auto frame = co_await reader.read_frame_view();
    if (!frame) {
      bodies.push_back(frame.error().to_string());
      co_return bodies;
    }
    // A clean end adds no entry, unlike in read_all, so the result can be compared directly with
    // the list of bodies sent.
    if (!*frame) co_return bodies;
    bodies.emplace_back(**frame);
  }
}

TEST(FrameReader, ViewsOfBodiesThatGrowAndShrinkShowOnlyTheirOwnBytes) {
  runtime::Runtime runtime(1);
  // The reused buffer holds the longer bodies' bytes past a shorter one's
  // end, and a body past the kept size is given back after its frame.
  std::vector<std::string> bodies;
  for (std::size_t size : {std::size_t{50'000}, std::size_t{2}, std::size_t{0}, std::size_t{70'000},
                           kKeptFrameBodyBytes + 5, std::size_t{10}}) {
    // The letter follows the body's position, 'a' for the first and 'b' for the second, so bytes
    // left from an earlier body would show up in a later one.
    std::string body(size, static_cast<char>('a' + bodies.size()));
    // The closing mark makes a wrong end visible; an empty string has no last byte to set, hence
    // the check.
    if (!body.empty()) body.back() = '|';
    bodies.push_back(std::move(body));
  }
  std::string script;
  for (const auto& body : bodies) script += encode_frame(body);
  for (std::size_t chunk : {std::size_t{4093}, script.size()}) {
    FrameReader reader(std::make_unique<ScriptedReader>(script, chunk));
    EXPECT_EQ(runtime.block_on(read_all_views(reader)), bodies);
  }
  // A body cut short by the end of the stream is an error after whole ones,
  // whether it is read through the buffer or, larger than the buffer,
  // straight into place.
  for (const std::size_t declared : {std::size_t{9}, 2 * kFrameReadBufferBytes}) {
    // Half the declared body is present: 4 bytes of 9, or 65536 of 131072, so the stream ends
    // inside the body.
    const std::string script = encode_frame("{}") + "Content-Length: " + std::to_string(declared) +
                               "\r\n\r\n" + std::string(declared / 2, '{');
    for (const std::size_t chunk : {std::size_t{3}, script.size()}) {
      FrameReader cut(std::make_unique<ScriptedReader>(script, chunk));
      const auto outcomes = runtime.block_on(read_all_views(cut));
      // Two entries mean the whole body and then an error; a clean end after the first frame would
      // leave one.
      ASSERT_EQ(outcomes.size(), 2u) << declared;
      EXPECT_EQ(outcomes[0], "{}");
      EXPECT_NE(outcomes[1].find("eof"), std::string::npos) << outcomes[1];
    }
  }
}

TEST(EncodeFrame, WritesTheOneHeaderAndTheBody) {
  EXPECT_EQ(encode_frame(kNote), "Content-Length: 14\r\n\r\n" + kNote);
  EXPECT_EQ(encode_frame(""), "Content-Length: 0\r\n\r\n");
}

}  // namespace
}  // namespace tavolen::transport
