/*
 * Checks the exact text written for recall responses, from one with nothing but a kind to one with
 * facts and sources.
 */
#include "protocol/search/recall_results.h"

#include <gtest/gtest.h>

#include "testing/wire_cases.h"

namespace tavolen::protocol {
namespace {

using jsonrpc::Value;
using wire_testing::expect_wire;

// The records are filled by position, so the values follow the declaration order of the struct
// fields, while the expected text is sorted by member name: topic_id is declared second but
// topicId comes last. In the answer case the source has no thread title, so threadTitle is missing
// between snippet and ts, and the empty hit list leaves no fallbackHits.
TEST(RecallResultsTest, WriteMembersInByteOrderAndLeaveOutAbsentOnes) {
  expect_wire({
      {"recall none", to_json(RecallQueryResponse{"none", {}, {}, {}, {}, {}, {}, {}, {}}),
       R"({"kind":"none"})"},
      {"recall none with hits",
       to_json(RecallQueryResponse{"none",
                                   {},
                                   {},
                                   {},
                                   {},
                                   {},
                                   {},
                                   {},
                                   {MessageSearchHit{"t", 0, "assistant", "x", 1, "T"}}}),
       R"({"fallbackHits":[{"createdAt":1,"role":"assistant","snippet":"x","threadId":"t",)"
       R"("threadTitle":"T","turnIndex":0}],"kind":"none"})"},
      {"recall answer",
       to_json(RecallQueryResponse{"answer",
                                   4,
                                   "Trip",
                                   "s",
                                   10,
                                   11,
                                   {RecallFact{1, "decision", "fly", 3, true}},
                                   {RecallSource{3, "sn", {}, 8}},
                                   {}}),
       R"({"facts":[{"evidenceSeq":3,"id":1,"kind":"decision","text":"fly","userEdited":true}],)"
       R"("kind":"answer","lastActiveTs":11,"sources":[{"seq":3,"snippet":"sn","ts":8}],)"
       R"("summary":"s","summaryTs":10,"title":"Trip","topicId":4})"},
  });
}

}  // namespace
}  // namespace tavolen::protocol
