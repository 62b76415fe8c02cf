/*
 * Checks the id types: how agent ids map to threads and back, which texts have the form of a
 * thread id, and how ids are printed, hashed and compared. It also covers jsonrpc::RequestId,
 * whose integer and string forms must stay apart.
 */
#include "protocol/ids.h"

#include <gtest/gtest.h>

#include <iomanip>
#include <optional>
#include <sstream>
#include <string>
#include <unordered_set>
#include <utility>
#include <vector>

#include "jsonrpc/request_id.h"

namespace tavolen::protocol {
namespace {

TEST(AgentIdTest, ChatRootQuestionsOfEachKindOfId) {
  struct Case {
    const char* agent;
    std::optional<std::string> thread;
    bool supervisor_or_chat_root;
  };
  // The cases sit around the prefix "agent:root:". "agent:root:a:b" keeps its later colon in the
  // thread, while "agent:rootx" shares the letters but lacks the colon, so it is neither the
  // supervisor nor a chat root.
  const Case cases[] = {
      {"agent:root:t1", "t1", true},
      {"agent:root:a:b", "a:b", true},
      {"agent:root", std::nullopt, true},
      // The bare prefix names no thread, yet still speaks for the user's roots.
      {"agent:root:", std::nullopt, true},
      {"agent:rootx", std::nullopt, false},
      {"agent:7", std::nullopt, false},
      {"actor:user", std::nullopt, false},
      {"", std::nullopt, false},
  };
  for (const Case& c : cases) {
    const AgentId id(c.agent);
    const std::optional<ThreadId> thread = id.chat_root_thread();
    // Asserted, not merely expected, so that a mismatch ends the test before the texts are
    // compared.
    ASSERT_EQ(thread.has_value(), c.thread.has_value()) << c.agent;
    if (thread) {
      EXPECT_EQ(c.thread, thread->str()) << c.agent;
    }
    EXPECT_EQ(id.is_chat_root(), c.thread.has_value()) << c.agent;
    EXPECT_EQ(id.is_supervisor_or_chat_root(), c.supervisor_or_chat_root) << c.agent;
  }
}

TEST(AgentIdTest, RootForThreadReadsBack) {
  const AgentId root = AgentId::root_for_thread(ThreadId("t1"));
  EXPECT_EQ(root.str(), "agent:root:t1");
  EXPECT_EQ(root.chat_root_thread(), ThreadId("t1"));
  // An empty thread gives the bare prefix, which does not read back: chat_root_thread answers none
  // for it.
  EXPECT_EQ(AgentId::root_for_thread(ThreadId("")).str(), "agent:root:");
  EXPECT_EQ(AgentId::supervisor().str(), "agent:root");
  EXPECT_EQ(AgentId::user().str(), "actor:user");
}

TEST(ThreadIdFormTest, AcceptsOnlyTheStoresOwnIds) {
  // The form is 3 prefix characters and 32 digits, 35 in all. The rejected ids have capitals, 31
  // digits, 33 digits or another prefix. The "passwd" text is exactly 35 long and starts with
  // "th_", so only the digit check refuses it.
  const std::vector<std::pair<std::string, bool>> cases{
      {"th_0123456789abcdef0123456789abcdef", true},
      {"th_0123456789ABCDEF0123456789abcdef", false},
      {"th_0123456789abcdef0123456789abcde", false},
      {"th_0123456789abcdef0123456789abcdef0", false},
      {"../x", false},
      {"th_/../../../../etc/passwd000000000", false},
      {"", false},
      {"xx_0123456789abcdef0123456789abcdef", false},
  };
  for (const auto& [text, form] : cases) {
    EXPECT_EQ(has_thread_id_form(text), form) << text;
    EXPECT_EQ(thread_id_of_form(text), form ? std::optional(ThreadId(text)) : std::nullopt) << text;
  }
}

TEST(IdTest, TextFormIgnoresStreamFormatting) {
  std::ostringstream out;
  // The width of 12 is still pending when the id is written. The id's operator must clear it, or
  // the "|" after it would be padded with stars.
  out << std::setw(12) << std::setfill('*') << std::right << TurnId("t-9") << "|" << AgentId("a");
  EXPECT_EQ(out.str(), "t-9|a");
  EXPECT_EQ(ThreadId("x y").to_string(), "x y");
}

TEST(IdTest, HashedAndComparedByText) {
  // AgentId is a class derived from BasicId, so it relies on its own std::hash specialization,
  // while ThreadId uses the one for the template. Both are exercised here.
  std::unordered_set<AgentId> agents{AgentId("a"), AgentId("a"), AgentId("b")};
  EXPECT_EQ(agents.size(), 2u);
  std::unordered_set<ThreadId> threads{ThreadId("a"), ThreadId("b")};
  EXPECT_TRUE(threads.contains(ThreadId("b")));
  EXPECT_NE(TurnId("a"), TurnId("A"));
}

TEST(RequestIdTest, IntegerAndStringFormsNeverEqual) {
  EXPECT_NE(jsonrpc::RequestId(1), jsonrpc::RequestId("1"));
  EXPECT_EQ(jsonrpc::RequestId(1), jsonrpc::RequestId(std::int64_t{1}));
  EXPECT_EQ(jsonrpc::RequestId("a"), jsonrpc::RequestId(std::string("a")));
  // Three ids go in and two remain: the repeated integer 1 is dropped, while the string "1" counts
  // as another id.
  std::unordered_set<jsonrpc::RequestId> ids{jsonrpc::RequestId(1), jsonrpc::RequestId("1"),
                                             jsonrpc::RequestId(1)};
  EXPECT_EQ(ids.size(), 2u);
  EXPECT_EQ(jsonrpc::RequestId(-3).to_string(), "-3");
}

}  // namespace
}  // namespace tavolen::protocol
