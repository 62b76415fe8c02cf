#include "core/storage/bounded_snippet.h"

#include <sqlite3.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "core/storage/read_budget.h"
#include "core/storage/sqlite_failure.h"

namespace tavolen::core::storage {
namespace {

// Matches (or tokens) handled between two looks at the read budget.
constexpr std::size_t kWorkBetweenChecks = 4096;

// A tokenizer callback's code for "enough read": ends the tokenizing early
// without an error.
constexpr int kStopReading = SQLITE_DONE;

// One match of a query phrase, as the full-text engine lists them: by
// column, then by token offset.
struct Match {
  int phrase = 0;
  int column = 0;
  int offset = 0;
};

bool budget_spent(BudgetedRead* budget, std::size_t& work) {
  if (budget == nullptr || ++work % kWorkBetweenChecks != 0) return false;
  return budget->spent();
}

// The matches of the row, in the engine's order.
int read_matches(const Fts5ExtensionApi* api, Fts5Context* fts, BudgetedRead* budget,
                 std::vector<Match>& matches) {
  int count = 0;
  int rc = api->xInstCount(fts, &count);
  std::size_t work = 0;
  for (int i = 0; rc == SQLITE_OK && i < count; ++i) {
    Match match;
    rc = api->xInst(fts, i, &match.phrase, &match.column, &match.offset);
    matches.push_back(match);
    if (rc == SQLITE_OK && budget_spent(budget, work)) rc = SQLITE_INTERRUPT;
  }
  return rc;
}

// The tokens that begin a sentence: the first one, and each that follows a
// "." or ":" and white space.
struct SentenceStarts {
  const char* text = nullptr;
  int position = 0;
  std::vector<int> firsts;
  BudgetedRead* budget = nullptr;
  std::size_t work = 0;
};

int note_sentence_start(void* context, int flags, const char*, int, int start, int) {
  auto& finder = *static_cast<SentenceStarts*>(context);
  if (flags & FTS5_TOKEN_COLOCATED) return SQLITE_OK;
  if (finder.position > 0) {
    int at = start - 1;
    char before = 0;
    for (; at >= 0; --at) {
      before = finder.text[at];
      if (before != ' ' && before != '\t' && before != '\n' && before != '\r') break;
    }
    if (at != start - 1 && (before == '.' || before == ':')) {
      finder.firsts.push_back(finder.position);
    }
  } else {
    finder.firsts.push_back(0);
  }
  ++finder.position;
  return budget_spent(finder.budget, finder.work) ? SQLITE_INTERRUPT : SQLITE_OK;
}

// The weight of the window of `width` tokens from a start: 1000 for the
// first match of each phrase in it and 1 for every further match, with the
// offset of its first match and the end of its last. The matches of one
// column are in offset order, so a window's matches are a run of them;
// starts only move forward, so each match enters and leaves the run once.
class SlidingWindow {
 public:
  struct Weight {
    int score = 0;
    std::int64_t first = -1;
    std::int64_t last_end = 0;
  };

  SlidingWindow(const std::vector<Match>& matches, const std::vector<int>& phrase_sizes, int width)
      : matches_(matches),
        phrase_sizes_(phrase_sizes),
        width_(width),
        in_window_(phrase_sizes.size(), 0) {}

  Weight at(std::int64_t start) {
    if (start < start_) restart();
    start_ = start;
    const std::int64_t end = start + width_;
    for (; low_ < matches_.size() && matches_[low_].offset < start; ++low_) {
      if (low_ < high_) leave(matches_[low_]);
    }
    high_ = std::max(high_, low_);
    for (; high_ < matches_.size() && matches_[high_].offset < end; ++high_) {
      enter(matches_[high_]);
    }
    Weight weight;
    if (count_ == 0) return weight;
    weight.score = 1000 * distinct_ + (count_ - distinct_);
    weight.first = matches_[low_].offset;
    const Match& last = matches_[high_ - 1];
    weight.last_end = std::int64_t{last.offset} + phrase_sizes_[last.phrase];
    return weight;
  }

 private:
  void enter(const Match& match) {
    if (in_window_[match.phrase]++ == 0) ++distinct_;
    ++count_;
  }
  void leave(const Match& match) {
    if (--in_window_[match.phrase] == 0) --distinct_;
    --count_;
  }
  void restart() {
    std::fill(in_window_.begin(), in_window_.end(), 0);
    low_ = high_ = 0;
    count_ = distinct_ = 0;
  }

  const std::vector<Match>& matches_;
  const std::vector<int>& phrase_sizes_;
  int width_;
  std::vector<int> in_window_;
  std::size_t low_ = 0, high_ = 0;
  int count_ = 0, distinct_ = 0;
  std::int64_t start_ = 0;
};

// Where the best snippet starts.
struct BestWindow {
  int column = 0;
  int start = 0;
  int score = 0;
  int column_size = 0;
};

// Weighs, for each match of the column, the window around it and the
// window from the start of its sentence, keeping the best as FTS5's
// snippet() does (a sentence start earns 100, the document's start 120).
int weigh_column(const Fts5ExtensionApi* api, Fts5Context* fts, BudgetedRead* budget,
                 const std::vector<Match>& matches, const std::vector<int>& phrase_sizes,
                 int column, int tokens, BestWindow& best) {
  SentenceStarts sentences;
  sentences.budget = budget;
  int bytes = 0;
  int rc = api->xColumnText(fts, column, &sentences.text, &bytes);
  if (rc != SQLITE_OK) return rc;
  rc = api->xTokenize(fts, sentences.text, bytes, &sentences, note_sentence_start);
  if (rc != SQLITE_OK) return rc;
  int size = 0;
  rc = api->xColumnSize(fts, column, &size);
  if (rc != SQLITE_OK) return rc;

  std::vector<Match> own;
  for (const Match& match : matches) {
    if (match.column == column) own.push_back(match);
  }
  SlidingWindow around_match(own, phrase_sizes, tokens);
  SlidingWindow from_sentence(own, phrase_sizes, tokens);
  const auto& firsts = sentences.firsts;
  std::size_t work = 0;
  for (const Match& match : own) {
    if (match.offset > size) return SQLITE_CORRUPT_VTAB;
    const auto weight = around_match.at(match.offset);
    std::int64_t start = weight.first - (tokens - (weight.last_end - weight.first)) / 2;
    if (start + tokens > size) start = size - tokens;
    if (start < 0) start = 0;
    if (weight.score > best.score) best = {column, static_cast<int>(start), weight.score, size};

    if (!firsts.empty() && size > tokens) {
      // The last sentence start at or before the match (the first when the
      // match is in the first sentence).
      const auto after = std::upper_bound(firsts.begin() + 1, firsts.end(), match.offset);
      const int sentence = *(after - 1);
      if (sentence < match.offset) {
        const int score = from_sentence.at(sentence).score + (sentence == 0 ? 120 : 100);
        if (score > best.score) best = {column, sentence, score, size};
      }
    }
    if (budget_spent(budget, work)) return SQLITE_INTERRUPT;
  }
  return SQLITE_OK;
}

// The runs of overlapping matches of one column, in order: a run is
// marked as one span.
class MatchRuns {
 public:
  MatchRuns(const std::vector<Match>& matches, const std::vector<int>& phrase_sizes, int column)
      : matches_(matches), phrase_sizes_(phrase_sizes), column_(column) {
    next();
  }

  void next() {
    start = end = -1;
    for (; at_ < matches_.size(); ++at_) {
      const Match& match = matches_[at_];
      if (match.column != column_) continue;
      const int last = match.offset - 1 + phrase_sizes_[match.phrase];
      if (start < 0) {
        start = match.offset;
        end = last;
      } else if (match.offset <= end) {
        end = std::max(end, last);
      } else {
        break;
      }
    }
  }

  int start = -1;
  int end = -1;

 private:
  const std::vector<Match>& matches_;
  const std::vector<int>& phrase_sizes_;
  int column_;
  std::size_t at_ = 0;
};

// Appends up to `bytes` bytes of `text`, stopping at a NUL as SQLite's
// "%.*s" does.
void append_text(std::string& out, const char* text, std::int64_t bytes) {
  if (text == nullptr || bytes <= 0) return;
  const void* nul = std::memchr(text, '\0', static_cast<std::size_t>(bytes));
  if (nul != nullptr) bytes = static_cast<const char*>(nul) - text;
  out.append(text, static_cast<std::size_t>(bytes));
}

// Appends a NUL-terminated mark: the highlight's open and close, or the
// ellipsis.
void append_mark(std::string& out, const char* mark) {
  if (mark != nullptr) out.append(mark);
}

// Copies the chosen window of tokens, with the marks around each run of
// matches, as FTS5's highlighting does.
struct Highlight {
  Highlight(const std::vector<Match>& matches, const std::vector<int>& phrase_sizes, int column)
      : runs(matches, phrase_sizes, column) {}

  int range_start = 0;
  int range_end = -1;
  const char* open = "";
  const char* close = "";
  const char* text = nullptr;
  MatchRuns runs;
  int position = 0;
  int copied = 0;
  bool is_open = false;
  std::string out;
};

int highlight_token(void* context, int flags, const char*, int, int start, int end) {
  auto& h = *static_cast<Highlight*>(context);
  if (flags & FTS5_TOKEN_COLOCATED) return SQLITE_OK;
  const int position = h.position++;
  if (h.range_end >= 0) {
    // Nothing past the window is copied: the rest of the text is not read.
    if (position > h.range_end) return kStopReading;
    if (position < h.range_start) return SQLITE_OK;
    if (h.range_start && position == h.range_start) h.copied = start;
  }
  if (h.is_open && (position <= h.runs.start || h.runs.start < 0) && start > h.copied) {
    append_mark(h.out, h.close);
    h.is_open = false;
  }
  if (position == h.runs.start && !h.is_open) {
    append_text(h.out, h.text + h.copied, start - h.copied);
    append_mark(h.out, h.open);
    h.copied = start;
    h.is_open = true;
  }
  if (position == h.runs.end) {
    if (!h.is_open) {
      append_mark(h.out, h.open);
      h.is_open = true;
    }
    append_text(h.out, h.text + h.copied, end - h.copied);
    h.copied = end;
    h.runs.next();
  }
  if (position == h.range_end) {
    if (h.is_open) {
      if (h.runs.start >= 0 && position >= h.runs.start) {
        append_text(h.out, h.text + h.copied, end - h.copied);
        h.copied = end;
      }
      append_mark(h.out, h.close);
      h.is_open = false;
    }
    append_text(h.out, h.text + h.copied, end - h.copied);
    h.copied = end;
  }
  return SQLITE_OK;
}

const char* text_or_empty(sqlite3_value* value) {
  const auto* text = reinterpret_cast<const char*>(sqlite3_value_text(value));
  return text ? text : "";
}

void bounded_snippet(const Fts5ExtensionApi* api, Fts5Context* fts, sqlite3_context* context,
                     int arguments, sqlite3_value** values) {
  if (arguments != 5) {
    sqlite3_result_error(context, "wrong number of arguments to function bounded_snippet()", -1);
    return;
  }
  BudgetedRead* budget = BudgetedRead::of(sqlite3_context_db_handle(context));
  if (budget != nullptr && budget->spent()) {
    sqlite3_result_error_code(context, SQLITE_INTERRUPT);
    return;
  }
  const int wanted_column = sqlite3_value_int(values[0]);
  const char* open = text_or_empty(values[1]);
  const char* close = text_or_empty(values[2]);
  const char* ellipsis = text_or_empty(values[3]);
  const int tokens = sqlite3_value_int(values[4]);

  std::vector<int> phrase_sizes(static_cast<std::size_t>(api->xPhraseCount(fts)));
  for (std::size_t p = 0; p < phrase_sizes.size(); ++p) {
    phrase_sizes[p] = api->xPhraseSize(fts, static_cast<int>(p));
  }
  std::vector<Match> matches;
  int rc = read_matches(api, fts, budget, matches);

  BestWindow best;
  best.column = wanted_column >= 0 ? wanted_column : 0;
  const int columns = api->xColumnCount(fts);
  for (int column = 0; rc == SQLITE_OK && column < columns; ++column) {
    if (wanted_column >= 0 && wanted_column != column) continue;
    rc = weigh_column(api, fts, budget, matches, phrase_sizes, column, tokens, best);
  }

  Highlight h(matches, phrase_sizes, best.column);
  h.open = open;
  h.close = close;
  int bytes = 0;
  if (rc == SQLITE_OK) rc = api->xColumnText(fts, best.column, &h.text, &bytes);
  if (rc == SQLITE_OK && best.column_size == 0) {
    rc = api->xColumnSize(fts, best.column, &best.column_size);
  }
  if (h.text == nullptr) {
    if (rc != SQLITE_OK) sqlite3_result_error_code(context, rc);
    return;
  }
  h.range_start = best.start;
  h.range_end = best.start + tokens - 1;
  if (best.start > 0) append_mark(h.out, ellipsis);
  while (h.runs.start >= 0 && h.runs.start < best.start) h.runs.next();
  if (rc == SQLITE_OK) {
    rc = api->xTokenize(fts, h.text, bytes, &h, highlight_token);
    if (rc == kStopReading) rc = SQLITE_OK;
  }
  if (h.is_open) append_mark(h.out, close);
  if (h.range_end >= best.column_size - 1) {
    append_text(h.out, h.text + h.copied, bytes - h.copied);
  } else {
    append_mark(h.out, ellipsis);
  }
  if (rc != SQLITE_OK) {
    sqlite3_result_error_code(context, rc);
    return;
  }
  sqlite3_result_text64(context, h.out.data(), h.out.size(), SQLITE_TRANSIENT, SQLITE_UTF8);
}

// The full-text engine's extension interface of the connection, or null.
fts5_api* full_text_api(sqlite3* connection) {
  fts5_api* api = nullptr;
  sqlite3_stmt* statement = nullptr;
  if (sqlite3_prepare_v2(connection, "SELECT fts5(?1)", -1, &statement, nullptr) != SQLITE_OK) {
    return nullptr;
  }
  sqlite3_bind_pointer(statement, 1, static_cast<void*>(&api), "fts5_api_ptr", nullptr);
  sqlite3_step(statement);
  sqlite3_finalize(statement);
  return api;
}

}  // namespace

std::expected<void, Error> register_bounded_snippet(sqlite3* connection) {
  fts5_api* api = full_text_api(connection);
  if (api == nullptr) return std::unexpected(sqlite_failure(connection, SQLITE_ERROR));
  const int rc = api->xCreateFunction(api, kBoundedSnippet, nullptr, bounded_snippet, nullptr);
  if (rc != SQLITE_OK) return std::unexpected(sqlite_failure(connection, rc));
  return {};
}

}  // namespace tavolen::core::storage
