#include "core/model_client/sse_parser.h"

#include <gtest/gtest.h>

#include <vector>

namespace tavolen::core::model_client {
namespace {

struct Outcome {
  std::vector<SseEvent> events;
  std::optional<SseError> error;
  friend bool operator==(const Outcome&, const Outcome&) = default;
};

void drain(SseParser& parser, Outcome& outcome) {
  while (auto next = parser.next()) {
    if (!next->has_value()) {
      outcome.error = next->error();
      return;
    }
    outcome.events.push_back(std::move(**next));
  }
}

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
  std::vector<SseEvent> events;
};

const std::vector<StreamCase>& stream_cases() {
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
    for (std::size_t cut = 0; cut <= stream.size(); ++cut) {
      EXPECT_EQ(parse_in_chunks({stream.substr(0, cut), stream.substr(cut)}), whole)
          << c.name << " cut at " << cut;
    }
    std::vector<std::string_view> bytes;
    for (std::size_t i = 0; i < stream.size(); ++i) bytes.push_back(stream.substr(i, 1));
    EXPECT_EQ(parse_in_chunks(bytes), whole) << c.name << " byte by byte";
  }
}

TEST(SseParser, RefusesInvalidUtf8WithItsPosition) {
  const std::pair<std::string, std::string> cases[] = {
      {"data: ok\n\ndata: \xFF\n\n", "UTF8 error: invalid utf-8 sequence at byte 16 of the stream"},
      {"data: \xC3(\n\n", "UTF8 error: invalid utf-8 sequence at byte 6 of the stream"},
      {"data: \xED\xA0\x80\n\n", "UTF8 error: invalid utf-8 sequence at byte 6 of the stream"},
      {"event: \xC0\xAF\n", "UTF8 error: invalid utf-8 sequence at byte 7 of the stream"},
  };
  for (const auto& [stream, text] : cases) {
    const Outcome outcome = parse_in_chunks(
        {std::string_view(stream).substr(0, 3), std::string_view(stream).substr(3)});
    ASSERT_TRUE(outcome.error) << text;
    EXPECT_EQ(outcome.error->to_string(), text);
  }
  const Outcome first_ok = parse_whole("data: ok\n\ndata: \xFF\n\n");
  EXPECT_EQ(first_ok.events, (std::vector<SseEvent>{{"", "ok", ""}})) << "events before the fault";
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
    ASSERT_FALSE(outcome.error) << c.stream;
    const auto fault = parser.end();
    EXPECT_EQ(fault ? std::optional(fault->to_string()) : std::nullopt, c.fault) << c.stream;
  }
}

TEST(SseParser, StaysFailedAfterAFault) {
  SseParser parser;
  parser.feed("data: \xFF\n\n");
  ASSERT_TRUE(parser.next().has_value());
  parser.feed("data: fine\n\n");
  auto again = parser.next();
  ASSERT_TRUE(again.has_value());
  EXPECT_FALSE(again->has_value());
}

TEST(SseParser, RefusesALineLongerThanTheLimit) {
  const std::string within = "data: " + std::string(58, 'x') + "\n\n";  // 64-byte line
  EXPECT_EQ(parse_in_chunks({within}, 64).events.size(), 1u);

  const std::string beyond(65, 'x');
  const Outcome outcome = parse_in_chunks({beyond.substr(0, 40), beyond.substr(40)}, 64);
  ASSERT_TRUE(outcome.error);
  EXPECT_EQ(outcome.error->to_string(), "Parse error: line longer than 64 bytes");
}

TEST(SseError, DisplaysWithItsKind) {
  EXPECT_EQ((SseError{SseError::Kind::Transport, "reset"}).to_string(), "Transport error: reset");
  EXPECT_EQ((SseError{SseError::Kind::Parse, "p"}).to_string(), "Parse error: p");
  EXPECT_EQ((SseError{SseError::Kind::Utf8, "u"}).to_string(), "UTF8 error: u");
}

}  // namespace
}  // namespace tavolen::core::model_client
