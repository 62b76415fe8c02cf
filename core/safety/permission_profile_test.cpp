/*
 * Pins the texts that enter or leave the permission profile code: the wire spellings, the
 * forgiving parse, the JSON of a summary and the sentence for the model. The profile tests take
 * their subjects from builtins() by index, so they rely on its order. Two further profiles are
 * built by hand for sandbox and egress settings that no built-in has.
 */
#include "core/safety/permission_profile.h"

#include <gtest/gtest.h>

namespace tavolen::core::safety {
namespace {

// The cases come in two groups: variations that normalise to a wire text, then texts that must
// give none. The no-break space and the em space check that trimming covers Unicode white space,
// not just ASCII. "first touch" and "firsttouch" check that a missing underscore is not guessed.
TEST(EgressPostureFromWire, ForgivesBlanksCaseAndHyphens) {
  const std::vector<std::pair<std::string, std::optional<EgressPosture>>> cases = {
      {"open", EgressPosture::Open},
      {"first_touch", EgressPosture::FirstTouch},
      {"gated", EgressPosture::Gated},
      {"  First-Touch\t", EgressPosture::FirstTouch},
      {"\u00a0FIRST_TOUCH\u2003", EgressPosture::FirstTouch},
      {"GATED", EgressPosture::Gated},
      {"Open\n", EgressPosture::Open},
      {"", std::nullopt},
      {"   ", std::nullopt},
      {"closed", std::nullopt},
      {"first touch", std::nullopt},
      {"firsttouch", std::nullopt},
      {"open!", std::nullopt},
  };
  for (const auto& [text, expected] : cases) {
    // The quotes make blank inputs visible in a failure message.
    EXPECT_EQ(egress_posture_from_wire(text), expected) << '"' << text << '"';
  }
}

TEST(EgressPostureFromWire, ReadsBackEveryWireText) {
  // A posture added to the enum must be added to this list too, or its round trip goes unchecked.
  for (auto posture : {EgressPosture::Open, EgressPosture::FirstTouch, EgressPosture::Gated}) {
    EXPECT_EQ(egress_posture_from_wire(wire_text(posture)), posture);
  }
}

TEST(ApprovalPolicy, WireTextsInValueOrder) {
  EXPECT_STREQ(wire_text(ApprovalPolicy::Never), "never");
  EXPECT_STREQ(wire_text(ApprovalPolicy::OnFailure), "onFailure");
  EXPECT_STREQ(wire_text(ApprovalPolicy::OnRequest), "onRequest");
  EXPECT_STREQ(wire_text(ApprovalPolicy::UnlessTrusted), "unlessTrusted");
  EXPECT_EQ(static_cast<int>(ApprovalPolicy::UnlessTrusted), 3);
}

TEST(PermissionProfile, BuiltinsComeInOrderWithTheirPoliciesAndRoots) {
  const std::vector<std::filesystem::path> roots = {"/vault", "/work"};
  const auto profiles = PermissionProfile::builtins(roots);
  // ASSERT ends the test on a wrong count, before the indexing below could run past the end.
  ASSERT_EQ(profiles.size(), 3u);

  EXPECT_EQ(profiles[0], (PermissionProfile{":read_only", sandbox::ReadOnly{},
                                            EgressPosture::FirstTouch, ApprovalPolicy::OnRequest}));
  EXPECT_EQ(profiles[1], (PermissionProfile{":workspace", sandbox::WorkspaceWrite{roots, false},
                                            EgressPosture::FirstTouch, ApprovalPolicy::OnRequest}));
  EXPECT_EQ(profiles[2],
            (PermissionProfile{":workspace_strict", sandbox::WorkspaceWrite{roots, false},
                               EgressPosture::FirstTouch, ApprovalPolicy::UnlessTrusted}));
}

TEST(PermissionProfile, SummariesAndTheirJsonForm) {
  // With no roots at all, the workspace profiles must still report writable as true.
  const auto profiles = PermissionProfile::builtins({});
  const std::vector<std::string> expected = {
      R"({"id":":read_only","approval":"onRequest","writable":false,"network":false})",
      R"({"id":":workspace","approval":"onRequest","writable":true,"network":false})",
      R"({"id":":workspace_strict","approval":"unlessTrusted","writable":true,"network":false})",
  };
  ASSERT_EQ(profiles.size(), expected.size());
  for (std::size_t i = 0; i < profiles.size(); ++i) {
    // Comparing the dumped string also checks the order of the members.
    EXPECT_EQ(to_json(profiles[i].summary()).dump(), expected[i]);
  }

  // The network flag follows the sandbox policy, not the egress posture: the second profile is
  // Gated yet reports true.
  const PermissionProfile open_network{"custom", sandbox::WorkspaceWrite{{}, true},
                                       EgressPosture::Open, ApprovalPolicy::Never};
  EXPECT_EQ(open_network.summary(), (PermissionProfileSummary{"custom", "never", true, true}));
  const PermissionProfile full{"full", sandbox::FullAccess{}, EgressPosture::Gated,
                               ApprovalPolicy::OnFailure};
  EXPECT_EQ(full.summary(), (PermissionProfileSummary{"full", "onFailure", true, true}));
}

TEST(PermissionProfile, ContextTextWarnsAboutLayoutDirectoriesOnlyWhenWritable) {
  const auto profiles = PermissionProfile::builtins({"/vault"});
  // The read-only text ends right after the name, with no full stop.
  EXPECT_EQ(profiles[0].permission_context_body(), "active permission profile: :read_only");
  EXPECT_EQ(profiles[1].permission_context_body(),
            "active permission profile: :workspace. `.tavolen` directories are agent-managed "
            "layout — never rename, move, or delete them; explain that constraint if asked.");
  EXPECT_EQ(profiles[2].permission_context_body(),
            "active permission profile: :workspace_strict. `.tavolen` directories are "
            "agent-managed layout — never rename, move, or delete them; explain that constraint "
            "if asked.");
}

}  // namespace
}  // namespace tavolen::core::safety
