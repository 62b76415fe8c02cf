/*
 * Drives the event-stream reader with literal streams and compares what comes out with what is
 * expected. The helpers feed chunks, call next() until it asks for more bytes or fails, and copy
 * each event at once, because its views end with the next call. The tests cover the line and field
 * rules, splits at every byte, data read as JSON in place, invalid UTF-8 with its position, and
 * the size bound. A test that needs end(), held_bytes() or calls after a fault works on a parser
 * of its own instead of going through parse_in_chunks.
 */
#include "core/model_client/sse_parser.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "core/model_client/event_json.h"
#include "core/model_client/event_value.h"

namespace tavolen::core::model_client {
namespace {

// An event copied out of the reader, whose views last only until its next
// call.
struct Event {
  std::string event;
  std::string data;
  std::string id;

  static Event of(const SseEvent& view) {
    return {std::string(view.event), std::string(view.data), std::string(view.id)};
  }
  friend bool operator==(const Event&, const Event&) = default;
  // GoogleTest prints values with this operator when a comparison fails, so a mismatch reads as
  // {ping|{}|} rather than as raw bytes.
  friend std::ostream& operator<<(std::ostream& out, const Event& e) {
    return out << "{" << e.event << "|" << e.data << "|" << e.id << "}";
  }
};

// Keeps the events read before a fault together with the fault. Equality covers both, so a split
// that changed the error alone would also fail a comparison.
struct Outcome {
  std::vector<Event> events;
  std::optional<SseError> error;
  friend bool operator==(const Outcome&, const Outcome&) = default;
};

// Reads until next() answers nullopt, which means that more bytes are needed. The return on an
// error is required: the reader repeats its error on every later call, so the loop would not end
// without it.
void drain(SseParser& parser, Outcome& outcome) {
  while (auto next = parser.next()) {
    if (!next->has_value()) {
      outcome.error = next->error();
      return;
    }
    outcome.events.push_back(Event::of(**next));
  }
}

// Drains after each feed, so a pending event has to survive from one chunk to the next. `max_line`
// is the reader's whole event bound and limits an event's joined data as well as a line; the
// default is 1,048,576 bytes. end() is not called, so an unfinished tail leaves no trace in the
// outcome.
Outcome parse_in_chunks(const std::vector<std::string_view>& chunks,
                        std::size_t max_line = 1 << 20) {
  SseParser parser(max_line);
  Outcome outcome;
  for (auto chunk : chunks) {
    parser.feed(chunk);
    drain(parser, outcome);
    if (outcome.error) break;
  }
  return outcome;
}

Outcome parse_whole(std::string_view stream) { return parse_in_chunks({stream}); }

struct StreamCase {
  const char* name;
  std::string stream;
  std::vector<Event> events;
};

const std::vector<StreamCase>& stream_cases() {
  // Built once and shared by the two tests below. Two cases pin details that are easily lost:
  // "data:  c" loses one space and keeps the other, giving " c"; and a stream ending in a bare CR
  // still yields its event, so a CR must end a line without waiting to see whether a line feed
  // follows.
  static const std::vector<StreamCase> cases = {
      {"named event", "event: ping\ndata: {}\n\n", {{"ping", "{}", ""}}},
      {"data lines joined", "data: a\ndata:b\ndata:  c\n\n", {{"", "a\nb\n c", ""}}},
      {"CRLF and CR endings",
       "event: x\r\ndata: 1\r\n\r\nevent: y\rdata: 2\r\r",
       {{"x", "1", ""}, {"y", "2", ""}}},
      {"comments and unknown fields",
       ": keep-alive\nretry: 10\nfoo: bar\ndata: d\n\n",
       {{"", "d", ""}}},
      {"no data is no event", "event: lonely\n\ndata: next\n\n", {{"", "next", ""}}},
      {"empty data is an event", "event: e\ndata\n\n", {{"e", "", ""}}},
      {"field without space", "event:tight\ndata:{\"a\":1}\n\n", {{"tight", "{\"a\":1}", ""}}},
      {"id kept across events", "id: 7\ndata: a\n\ndata: b\n\n", {{"", "a", "7"}, {"", "b", "7"}}},
      {"byte-order mark skipped",
       "\xEF\xBB\xBF"
       "data: bom\n\n",
       {{"", "bom", ""}}},
      {"multi-byte text",
       "data: caf\xC3\xA9 \xE2\x82\xAC \xF0\x9F\x98\x80\n\n",
       {{"", "caf\xC3\xA9 \xE2\x82\xAC \xF0\x9F\x98\x80", ""}}},
      {"unfinished event dropped", "data: done\n\ndata: half", {{"", "done", ""}}},
      // Lines are checked for UTF-8 together, so a character cut off at
      // the end of a chunk must not count against the lines before it.
      {"multi-byte text in several events",
       "event: \xC3\xA9\ndata: \xC3\xA9\n\ndata: \xE2\x82\xAC\r\ndata: \xF0\x9F\x98\x80\r\n\r\n",
       {{"\xC3\xA9", "\xC3\xA9", ""}, {"", "\xE2\x82\xAC\n\xF0\x9F\x98\x80", ""}}},
      {"CRLF, event name and joined data around comments",
       "event: a\r\n: note\r\ndata: 1\r\n: note\r\ndata: 2\r\n\r\nevent: b\r\ndata: 3\r\n\r\n",
       {{"a", "1\n2", ""}, {"b", "3", ""}}},
  };
  return cases;
}

TEST(SseParser, ReadsEventsOfTheStandardFormat) {
  for (const auto& c : stream_cases()) {
    const Outcome outcome = parse_whole(c.stream);
    EXPECT_FALSE(outcome.error) << c.name;
    EXPECT_EQ(outcome.events, c.events) << c.name;
  }
}

TEST(SseParser, GivesTheSameEventsWhereverTheBytesAreSplit) {
  for (const auto& c : stream_cases()) {
    const Outcome whole = parse_whole(c.stream);
    const std::string_view stream = c.stream;
    // The cut runs from 0 up to and including the size, so an empty first chunk and an empty last
    // chunk are tried too.
    for (std::size_t cut = 0; cut <= stream.size(); ++cut) {
      EXPECT_EQ(parse_in_chunks({stream.substr(0, cut), stream.substr(cut)}), whole)
          << c.name << " cut at " << cut;
    }
    std::vector<std::string_view> bytes;
    bytes.reserve(stream.size());
    for (std::size_t i = 0; i < stream.size(); ++i) bytes.push_back(stream.substr(i, 1));
    // One-byte chunks part every CRLF pair and every multi-byte character at once, which a single
    // cut cannot do.
    EXPECT_EQ(parse_in_chunks(bytes), whole) << c.name << " byte by byte";
  }
}

// Streams whose events carry JSON, as a provider's do.
const std::string_view kJsonStreams[] = {
    "event: delta\ndata: {\"text\":\"caf\xC3\xA9\",\"n\":1}\n\n"
    "data: [1,\ndata: 2]\n\ndata: \"s\"\r\n\r\n",
    "data: {\"a\":{\"b\":[true,null]}}\r\n\r\ndata:7\r\rdata: {}\n\n",
};

// Each event's data read as JSON where it lies, without a padded copy of its
// own: the same value as a copy gives, wherever the stream is split. (Under
// AddressSanitizer this also proves the parser's read-ahead stays within the
// reader's buffers.)
TEST(SseParser, AnEventsDataIsReadAsJsonWhereItLies) {
  for (const std::string_view stream : kJsonStreams) {
    for (std::size_t cut = 0; cut <= stream.size(); ++cut) {
      SseParser parser;
      // Each way of reading has a reader of its own, because both results are held at once for the
      // comparison.
      EventJsonReader in_place;
      EventJsonReader copied;
      std::size_t events = 0;
      for (const std::string_view chunk : {stream.substr(0, cut), stream.substr(cut)}) {
        parser.feed(chunk);
        while (auto next = parser.next()) {
          ASSERT_TRUE(next->has_value()) << cut;
          const std::string_view data = (*next)->data;
          // Reads without a copy, which relies on the kSseDataPadding readable bytes after `data`.
          // It has to happen before the next call of next(), which ends the view.
          const EventValue* read = in_place.read_padded(data);
          const EventValue* expected = copied.read(data);
          ASSERT_NE(read, nullptr) << data << " cut at " << cut;
          ASSERT_NE(expected, nullptr) << data;
          EXPECT_EQ(to_json_tree(*read), to_json_tree(*expected)) << data << " cut at " << cut;
          ++events;
        }
      }
      // Both streams hold three events. In the first, the lines "[1," and "2]" join to one array,
      // as a line feed is white space in JSON.
      EXPECT_EQ(events, 3u) << stream << " cut at " << cut;
    }
  }
}

// An event longer than many chunks is put together once, whatever the size
// of the chunks, beside short events in the same chunks.
TEST(SseParser, AssemblesAnEventSpanningManyChunks) {
  // Lines of different bytes, so that a part of the event read from storage
  // that later chunks overwrote would show.
  std::string first(20'000, 'a');
  // A distinct first byte shows a data view that starts at the wrong place, which a run of equal
  // letters would hide.
  first.front() = '<';
  const std::string second(20'000, 'b');
  // The long event's data is 20,000 + 1 + 20,000 = 40,001 bytes, well within the default bound.
  // The comment between its two data lines must neither end the event nor disturb what was
  // gathered so far.
  const std::string stream = "data: short\n\nevent: long\ndata: " + first +
                             "\r\n: a comment between\r\ndata: " + second +
                             "\r\n\r\ndata: after\n\n";
  const std::vector<Event> expected = {
      {"", "short", ""}, {"long", first + "\n" + second, ""}, {"", "after", ""}};
  // The sizes run from one byte, where the long event is carried over tens of thousands of feeds,
  // to the whole stream in one chunk.
  for (const std::size_t size :
       {std::size_t{1}, std::size_t{7}, std::size_t{1024}, stream.size()}) {
    std::vector<std::string_view> chunks;
    for (std::size_t at = 0; at < stream.size(); at += size) {
      chunks.push_back(std::string_view(stream).substr(at, size));
    }
    const Outcome outcome = parse_in_chunks(chunks);
    EXPECT_FALSE(outcome.error) << size;
    EXPECT_EQ(outcome.events, expected) << "chunks of " << size;
  }
}

// Positions count from zero at the start of the stream and name the first byte of the bad
// sequence. "data: ok" and two line feeds take 10 bytes and the next "data: " takes 6, so \xFF is
// at 16. For \xC3 followed by "(" the fault is at the \xC3, byte 6. The other two cases are an
// encoded surrogate and an overlong form.
TEST(SseParser, RefusesInvalidUtf8WithItsPosition) {
  const std::pair<std::string, std::string> cases[] = {
      {"data: ok\n\ndata: \xFF\n\n", "UTF8 error: invalid utf-8 sequence at byte 16 of the stream"},
      {"data: \xC3(\n\n", "UTF8 error: invalid utf-8 sequence at byte 6 of the stream"},
      {"data: \xED\xA0\x80\n\n", "UTF8 error: invalid utf-8 sequence at byte 6 of the stream"},
      {"event: \xC0\xAF\n", "UTF8 error: invalid utf-8 sequence at byte 7 of the stream"},
  };
  for (const auto& [stream, text] : cases) {
    // The cut after three bytes makes sure that the position is counted over the stream and not
    // within the second chunk.
    const Outcome outcome = parse_in_chunks(
        {std::string_view(stream).substr(0, 3), std::string_view(stream).substr(3)});
    // FAIL() returns from the test, so the optional is not read when it is empty.
    if (!outcome.error) FAIL() << "no error for " << text;
    EXPECT_EQ(outcome.error->to_string(), text);
  }
  // The good event and the bad byte arrive in one chunk, and the event must still come out before
  // the error.
  const Outcome first_ok = parse_whole("data: ok\n\ndata: \xFF\n\n");
  EXPECT_EQ(first_ok.events, (std::vector<Event>{{"", "ok", ""}})) << "events before the fault";
}

TEST(SseParser, ChecksTheUnfinishedLineWhenTheBodyEnds) {
  struct Case {
    std::string stream;
    std::optional<std::string> fault;  // nullopt: the body ends cleanly
  };
  const Case cases[] = {
      {"data: ok\n\ndata: half", std::nullopt},
      {"data: ok\n\n", std::nullopt},
      {"data: caf\xC3\xA9", std::nullopt},
      {"data: ok\n\ndata: \xFF", "UTF8 error: invalid utf-8 sequence at byte 16 of the stream"},
      {"data: \xE6\x97", "UTF8 error: invalid utf-8 sequence at byte 6 of the stream"},
      {"\xEF\xBB", "UTF8 error: invalid utf-8 sequence at byte 0 of the stream"},
  };
  for (const auto& c : cases) {
    SseParser parser;
    Outcome outcome;
    parser.feed(c.stream);
    drain(parser, outcome);
    // next() reports no fault here even for the bad streams, because their bad bytes lie in a line
    // that has not ended. The fault has to come from end(), which is called once drain() has seen
    // nullopt.
    ASSERT_FALSE(outcome.error) << c.stream;
    const auto fault = parser.end();
    EXPECT_EQ(fault ? std::optional(fault->to_string()) : std::nullopt, c.fault) << c.stream;
  }
}

TEST(SseParser, StaysFailedAfterAFault) {
  SseParser parser;
  parser.feed("data: \xFF\n\n");
  ASSERT_TRUE(parser.next().has_value());
  // Valid bytes after the fault must not revive the reader: next() still has an answer, and that
  // answer is an error.
  parser.feed("data: fine\n\n");
  auto again = parser.next();
  if (!again) FAIL() << "the parser stopped after a bad event";
  EXPECT_FALSE(again->has_value());
}

TEST(SseParser, RefusesALineLongerThanTheLimit) {
  // "data: " is 6 bytes, so 6 + 58 = 64 meets the bound exactly. The line feed is not counted.
  const std::string within = "data: " + std::string(58, 'x') + "\n\n";  // 64-byte line
  EXPECT_EQ(parse_in_chunks({within}, 64).events.size(), 1u);

  const std::string beyond(65, 'x');
  // 40 bytes pass and 25 more make 65, one past the bound. No line end is sent, so the reader must
  // refuse the line while it is still unfinished.
  const Outcome outcome = parse_in_chunks({beyond.substr(0, 40), beyond.substr(40)}, 64);
  if (!outcome.error) FAIL() << "a long line was taken";
  EXPECT_EQ(outcome.error->to_string(), "Parse error: line longer than 64 bytes");
}

TEST(SseParser, RefusesAnEventWhoseDataGrowsPastTheBound) {
  struct Case {
    const char* name;
    std::vector<std::string> chunks;
    std::optional<std::string> fault;
  };
  const std::string line32 = "data: " + std::string(26, 'x') + "\n";  // 26 bytes of data
  // Each line is 32 bytes, so the line bound of 64 is not what trips here. Two lines join to 53
  // bytes of data and a third makes 53 + 1 + 26 = 80. The refused cases have no blank line before
  // the third data line, and one has none at all, so the fault cannot wait for the event to be
  // dispatched.
  const Case cases[] = {
      {"two lines within the bound", {line32 + line32 + "\n"}, std::nullopt},  // 26+1+26 = 53
      {"three lines past it",
       {line32 + line32 + line32 + "\n"},
       "Parse error: event longer than 64 bytes"},
      {"lines arriving one by one",
       {line32, line32, line32},
       "Parse error: event longer than 64 bytes"},
      {"a blank line starts afresh",
       {line32 + line32 + "\n" + line32 + line32 + "\n"},
       std::nullopt},
      {"a comment does not end the event",
       {line32 + ": keep-alive\n" + line32 + line32},
       "Parse error: event longer than 64 bytes"},
  };
  for (const Case& c : cases) {
    std::vector<std::string_view> chunks(c.chunks.begin(), c.chunks.end());
    const Outcome outcome = parse_in_chunks(chunks, 64);
    EXPECT_EQ(outcome.error ? std::optional(outcome.error->to_string()) : std::nullopt, c.fault)
        << c.name;
  }
}

// A peer that sends data lines without end, with no blank line between them,
// or one line without end: what the reader holds never passes twice the
// bound, and the stream ends with the fault.
TEST(SseParser, HoldsABoundedAmountWhateverThePeerSends) {
  constexpr std::size_t kBound = 1 << 16;
  const std::string data_line = "data: " + std::string(1000, 'x') + "\n";
  const std::string endless_line_piece(1000, 'y');
  struct Case {
    const char* name;
    std::string_view piece;  // sent again and again
    std::string fault;
  };
  const Case cases[] = {
      {"data lines and no blank line", data_line, "Parse error: event longer than 65536 bytes"},
      {"one line that never ends", endless_line_piece, "Parse error: line longer than 65536 bytes"},
  };
  for (const Case& c : cases) {
    SseParser parser(kBound);
    Outcome outcome;
    std::size_t most_held = 0;
    // The limit of ten times the bound ends the loop if the reader fails to refuse. The fault is
    // due far sooner: 65 data lines join to 65,064 bytes and the 66th makes 66,065, past 65,536.
    // The endless line passes the bound at its 66th piece too, with 66,000 bytes.
    for (std::size_t sent = 0; sent < 10 * kBound && !outcome.error; sent += c.piece.size()) {
      parser.feed(c.piece);
      drain(parser, outcome);
      // Measured after draining, because the limit of twice the bound holds once next() has asked
      // for more bytes, not straight after feed().
      most_held = std::max(most_held, parser.held_bytes());
    }
    ASSERT_TRUE(outcome.error) << c.name << ": ten times the bound was taken";
    EXPECT_EQ(outcome.error->to_string(), c.fault) << c.name;
    EXPECT_LE(most_held, 2 * kBound) << c.name;
    EXPECT_EQ(parser.held_bytes(), 0u) << c.name << ": a failed reader lets its buffers go";
  }
}

TEST(SseError, DisplaysWithItsKind) {
  // The streams above lead to UTF-8 and parse faults, so the transport kind is built by hand here.
  EXPECT_EQ((SseError{SseError::Kind::Transport, "reset"}).to_string(), "Transport error: reset");
  EXPECT_EQ((SseError{SseError::Kind::Parse, "p"}).to_string(), "Parse error: p");
  EXPECT_EQ((SseError{SseError::Kind::Utf8, "u"}).to_string(), "UTF8 error: u");
}

}  // namespace
}  // namespace tavolen::core::model_client
