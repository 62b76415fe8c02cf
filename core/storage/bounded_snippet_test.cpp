/*
 * Compares bounded_snippet with FTS5's own snippet(), which serves as the reference: both run over
 * the same rows with the same arguments and must give equal text. expect_same_snippets builds the
 * two queries and rows_of flattens their results to strings. The documents, queries and argument
 * shapes vary so that windows fall at the start, in the middle and at the end of texts. The last
 * test covers what snippet() has no counterpart for, stopping when the read budget is spent.
 */
#include "core/storage/bounded_snippet.h"

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <chrono>
#include <string>
#include <string_view>
#include <vector>

#include "base/try.h"
#include "core/storage/read_budget.h"
#include "core/testing/db_fixture.h"

namespace tavolen::core::storage {
namespace {

using testing_support::exec;
using testing_support::FreshDbTest;

// Every row of a query as "rowid|snippet"; the first failure of a step is
// the result.
std::expected<std::vector<std::string>, Error> rows_of(sqlite3* connection,
                                                       const std::string& sql) {
  auto statement = TRY(Statement::prepare(connection, sql));
  std::vector<std::string> rows;
  // TRY returns from the function on a failed step, so rows gathered before the failure are
  // dropped.
  while (TRY(statement.step())) {
    rows.push_back(statement.shown_text(0).value_or("NULL") + "|" +
                   statement.shown_text(1).value_or("NULL"));
  }
  return rows;
}

// A long text of few distinct words, so that common words match thousands
// of times: the shape that made FTS5's own snippet slow.
std::string many_sentences(int sentences) {
  const char* words[] = {"the", "plan", "budget", "review", "team", "alpha", "quarter", "note"};
  std::string text;
  for (int s = 0; s < sentences; ++s) {
    // A step of 3 through 8 words visits all of them before the ninth repeats the first. Sentence
    // 0 takes indexes 0 3 6 1 4 7 2 5 0, "the review quarter plan team note budget alpha the";
    // sentence 1 starts at index 7, "note". With the closing "end" that makes ten tokens a
    // sentence.
    for (int w = 0; w < 9; ++w) text += std::string(words[(s * 7 + w * 3) % 8]) + " ";
    // Both a colon and a full stop before white space begin a new sentence for the scoring, so the
    // text mixes them.
    text += s % 3 == 0 ? "end: " : "end. ";
  }
  return text;
}

// The name labels failures through SCOPED_TRACE. Each query has to match at least one of the
// documents, since expect_same_snippets rejects an empty result.
struct SnippetCase {
  const char* name;
  std::vector<std::string> documents;
  std::vector<std::string> queries;
};

class BoundedSnippetTest : public FreshDbTest {
 protected:
  // Each query's snippet of each matching row, by FTS5's own function and
  // by the bounded one, with the given column, marks, ellipsis and length.
  void expect_same_snippets(const std::string& table, const std::string& arguments,
                            const std::vector<std::string>& queries) {
    db_->with_connection([&](sqlite3* connection) {
      for (const auto& query : queries) {
        const auto snippets_by = [&](std::string_view function) {
          std::string sql = "SELECT rowid, ";
          sql.append(function).append("(").append(arguments).append(") FROM ").append(table);
          // The query sits inside a single-quoted SQL literal, so it may hold double-quoted
          // phrases but no single quote.
          sql.append(" WHERE ").append(table).append(" MATCH '").append(query);
          // A fixed order lets the two results be compared row by row.
          sql.append("' ORDER BY rowid");
          return rows_of(connection, sql);
        };
        const auto own = snippets_by("snippet");
        const auto bounded = snippets_by("bounded_snippet");
        // ASSERT_ macros return from the enclosing lambda only, not from the test.
        ASSERT_TRUE(own.has_value()) << own.error().to_string();
        ASSERT_TRUE(bounded.has_value()) << bounded.error().to_string();
        // Two empty results would be equal and prove nothing.
        EXPECT_FALSE(own->empty()) << query;
        EXPECT_EQ(*bounded, *own) << "query " << query << ", snippet(" << arguments << ")";
      }
    });
  }
};

TEST_F(BoundedSnippetTest, GivesFts5sOwnSnippetForEachDocumentQueryAndShape) {
  const std::vector<SnippetCase> cases = {
      {"ShortDocuments",
       {"budget", "The budget review is due.", "a b c budget d e f g h i j k l m n o p"},
       {"\"budget\"", "\"budget\" OR \"review\"", "\"due\" OR \"budget\""}},
      {"SentencesAndColons",
       {"First part here. Then the budget line comes: with numbers and more words to fill it "
        "up past the length of one snippet window so it is cut. The end of it all is here",
        "No match at start at all but then later. Budget here with review nearby and more"},
       {"\"budget\"", "\"budget\" OR \"review\" OR \"end\"", "\"here\""}},
      {"PhrasesAndOverlaps",
       {"the quick brown fox jumps over the quick dog and the brown fox again and again",
        "quick quick quick brown brown fox fox fox quick brown fox"},
       {"\"quick brown\"", "\"brown fox\" OR \"quick brown\"", "\"fox\" OR \"quick\" OR \"the\""}},
      {"PunctuationAndUnicode",
       {"Café — naïve résumé; the café opens at 9:00. Then: café again, and ÉTÉ.",
        "日本語 text with café in it… and “quotes” around café"},
       {"\"café\"", "\"résumé\" OR \"été\""}},
      {"LongDocuments",
       {many_sentences(300), many_sentences(41) + "unique marker here. " + many_sentences(50)},
       {"\"budget\"", "\"plan\" OR \"team\" OR \"note\"", "\"unique\" OR \"alpha\"", "\"the\""}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    db_->with_connection([&](sqlite3* connection) {
      // Each case starts from an empty table, so rows of an earlier case cannot match its queries.
      exec(connection, "DROP TABLE IF EXISTS docs");
      exec(connection, "CREATE VIRTUAL TABLE docs USING fts5(content)");
      for (const auto& document : c.documents) {
        // Binding the text spares the documents any SQL quoting.
        auto insert = Statement::prepare(connection, "INSERT INTO docs(content) VALUES (?1)");
        ASSERT_TRUE(insert.has_value());
        ASSERT_TRUE(insert->bind_all(document).has_value());
        ASSERT_TRUE(insert->run().has_value());
      }
    });
    // The shapes run from 0 tokens, an empty window, to 64, which is longer than any of the
    // ShortDocuments and so shows them whole. Column -1 leaves the choice of column to the
    // function.
    for (const char* arguments : {"docs, 0, '', '', '…', 12", "docs, 0, '[', ']', '...', 5",
                                  "docs, -1, '<b>', '</b>', '', 1", "docs, 0, '', '', '…', 64",
                                  "docs, 0, '(', ')', '~', 0"}) {
      expect_same_snippets("docs", arguments, c.queries);
    }
  }
}

TEST_F(BoundedSnippetTest, PicksTheSameColumnAsFts5AcrossColumns) {
  db_->with_connection([&](sqlite3* connection) {
    exec(connection, "CREATE VIRTUAL TABLE pairs USING fts5(title, body)");
    // The second row has "budget" in its body only, so asking for column 0 covers a snippet from a
    // column without a match.
    exec(connection,
         "INSERT INTO pairs VALUES ('budget plan', 'the review of the budget. A plan: budget "
         "again'), ('nothing here', 'budget budget review'), ('review', 'plan')");
  });
  // With -1 the windows of both columns compete; 1 and 0 each pin the snippet to one column.
  for (const char* arguments :
       {"pairs, -1, '[', ']', '…', 3", "pairs, 1, '[', ']', '…', 4", "pairs, 0, '', '', '…', 12"}) {
    expect_same_snippets("pairs", arguments,
                         {"\"budget\"", "\"review\" OR \"plan\"", "\"budget\" OR \"plan\""});
  }
}

TEST_F(BoundedSnippetTest, StopsWithAnInterruptOnceTheReadBudgetIsSpent) {
  db_->with_connection([&](sqlite3* connection) {
    exec(connection, "CREATE VIRTUAL TABLE docs USING fts5(content)");
    exec(connection, "INSERT INTO docs(content) VALUES ('" + many_sentences(20) + "')");
    // A clock that moves a minute on every reading: the first look after the
    // start finds the budget spent.
    auto now = std::chrono::steady_clock::time_point();
    // `read` has to stay alive during the query, because bounded_snippet looks the budget up by
    // connection. It does so before listing any matches, so a short text is enough: 20 sentences
    // are 200 tokens, far below the 4096 matches between later looks.
    BudgetedRead read(connection, ReadBudget{std::chrono::seconds(1), [&now] {
                                               now += std::chrono::minutes(1);
                                               return now;
                                             }});
    const auto rows = rows_of(connection,
                              "SELECT rowid, bounded_snippet(docs, 0, '', '', '…', 12) FROM docs "
                              "WHERE docs MATCH 'budget'");
    ASSERT_FALSE(rows.has_value());
    ASSERT_TRUE(rows.error().sqlite_error() != nullptr) << rows.error().to_string();
    EXPECT_EQ(rows.error().sqlite_error()->code, SQLITE_INTERRUPT) << rows.error().to_string();
    // Ties the interrupt to the budget rather than to some other cause.
    EXPECT_TRUE(read.ran_out());
  });
}

}  // namespace
}  // namespace tavolen::core::storage
