// The dashboard as a client of the headless host drives it: the layout's
// versions, patches, snapshots and reverts, widget data series and
// code-mode cells, with the notifications each change sends.

#include <gtest/gtest.h>

#include <algorithm>
#include <optional>
#include <string>
#include <vector>

#include "core/storage/db.h"
#include "core/testing/db_fixture.h"
#include "testing/temp_dir.h"
#include "tools/core_host/host_exchanges.h"

namespace tavolen::tools {
namespace {

using jsonrpc::Value;
using tavolen::testing::TempDir;

class HostDashboard : public ::testing::Test {
 protected:
  std::filesystem::path data_dir() const { return temp_.path() / "data"; }

  HostReplies send(
      const std::vector<std::pair<std::string, std::optional<std::string>>>& requests) {
    return send_to_host(requests, data_dir(), temp_.path());
  }

  static long count(const std::vector<std::string>& methods, const std::string& method) {
    return std::count(methods.begin(), methods.end(), method);
  }

  TempDir temp_;
};

const char* const kAddClock =
    R"({"patch":[{"op":"add","path":"/root/children/0/children/-",)"
    R"("value":{"id":"clock-1","kind":"clock","props":{"format":"time"}}}],"reason":5})";

TEST_F(HostDashboard, TheLayoutIsPatchedListedAndReverted) {
  const auto replies = send({
      {"ui_layout/patch", kAddClock},                                                        // 1
      {"ui_layout/patch", R"({"patch":{}})"},                                                // 2
      {"ui_layout/patch", R"({"patch":[{"op":"replace","path":"/root/kind","value":3}]})"},  // 3
      {"ui_layout/patch", std::nullopt},                                                     // 4
      {"ui_layout/patch", R"({"reason":"x"})"},                                              // 5
      {"ui_layout/patch",
       R"({"patch":[{"op":"remove","path":"/root/children/0"}],"reason":"clear"})"},
      {"ui_layout/snapshots/list", std::nullopt},  // 7
      {"ui_layout/snapshots/list", R"({"limit":1})"},
      {"ui_layout/snapshots/list", R"({"limit":0})"},
      {"ui_layout/snapshots/list", R"({"limit":-1})"},  // 10
      {"ui_layout/snapshots/list", R"({"limit":2.5})"},
      {"ui_layout/revert", R"({"snapshotVersion":2})"},  // 12
      {"ui_layout/revert", R"({"snapshotVersion":"2"})"},
      {"ui_layout/revert", R"({"snapshotVersion":1})"},
      {"ui_layout/revert", R"({"snapshotVersion":-4})"},  // 15
      {"ui_layout/revert", R"({"snapshotVersion":18446744073709551615})"},
      {"ui_layout/revert", std::nullopt},
      {"ui_layout/get", std::nullopt},  // 18
  });
  const Value added = replies.value(1);
  EXPECT_EQ(added["version"], 2);
  EXPECT_EQ(added["layout"]["root"]["children"][0]["children"][1],
            Value::parse(R"({"id":"clock-1","kind":"clock","props":{"format":"time"}})"));
  EXPECT_EQ(replies.by_id.at(2),
            invalid_text("invalid JSON Patch: invalid type: map, expected a sequence"));
  EXPECT_EQ(replies.by_id.at(3),
            invalid_text("patch produced invalid layout: invalid type: integer `3`, expected a "
                         "string"));
  EXPECT_EQ(replies.by_id.at(4), invalid_text("missing params"));
  EXPECT_EQ(replies.by_id.at(5), invalid_text("missing `patch`"));
  EXPECT_EQ(replies.value(6)["version"], 3);
  EXPECT_EQ(replies.value(6)["layout"]["root"].contains("children"), false);

  const Value listed = replies.value(7);
  ASSERT_EQ(listed.size(), 2u) << listed.dump();
  EXPECT_EQ(listed[0]["version"], 3);
  EXPECT_EQ(listed[0]["reason"], "clear");
  EXPECT_EQ(listed[1]["version"], 2);
  EXPECT_EQ(listed[1]["reason"], "edit layout");  // a reason that is no string
  EXPECT_TRUE(listed[1]["created_at_ms"].is_number_unsigned());
  EXPECT_EQ(replies.value(8), Value::array({listed[0]}));
  EXPECT_EQ(replies.by_id.at(9), "[]");
  EXPECT_EQ(replies.value(10), listed);
  EXPECT_EQ(replies.value(11), listed);

  EXPECT_EQ(replies.value(12), (Value{{"layout", added["layout"]}, {"version", 4}}));
  EXPECT_EQ(replies.by_id.at(13), invalid_text("missing `snapshotVersion`"));
  EXPECT_EQ(replies.by_id.at(14), invalid_text("snapshot 1"));  // the default has no file
  EXPECT_EQ(replies.by_id.at(15), invalid_text("snapshot -4"));
  EXPECT_EQ(replies.by_id.at(16), invalid_text("missing `snapshotVersion`"));
  EXPECT_EQ(replies.by_id.at(17), invalid_text("missing params"));
  EXPECT_EQ(replies.value(18), replies.value(12));

  // One announcement per stored version, none for a refused change.
  EXPECT_EQ(count(replies.notifications, "ui_layout/changed"), 3);
  EXPECT_TRUE(std::filesystem::exists(data_dir() / "snapshots" / "ui_layout" / "ui_layout-4.json"));
}

TEST_F(HostDashboard, WidgetDataIsReadNewestFirst) {
  {
    auto db = core::storage::Db::open(data_dir() / "tavolen.db");
    ASSERT_TRUE(db.has_value());
    core::storage::testing_support::exec(
        *db,
        "INSERT INTO widget_data(name, ts, payload_json) VALUES ('visits', 1, '{\"n\": 3}'), "
        "('visits', 3, 'not json'), ('visits', 2, '[1]'), ('other', 9, '0')");
  }
  const auto replies = send({
      {"widget_data/read", R"({"name":"visits"})"},
      {"widget_data/read", R"({"name":"visits","limit":1})"},
      {"widget_data/read", R"({"name":"visits","limit":-2})"},
      {"widget_data/read", R"({"name":"none"})"},
      {"widget_data/read", R"({"name":7})"},
  });
  EXPECT_EQ(
      replies.by_id.at(1),
      R"({"rows":[{"payload":null,"ts":3},{"payload":[1],"ts":2},{"payload":{"n":3},"ts":1}]})");
  EXPECT_EQ(replies.by_id.at(2), R"({"rows":[{"payload":null,"ts":3}]})");
  EXPECT_EQ(replies.by_id.at(3), replies.by_id.at(1));
  EXPECT_EQ(replies.by_id.at(4), R"({"rows":[]})");
  EXPECT_EQ(replies.by_id.at(5), invalid_text("missing `name`"));
}

TEST_F(HostDashboard, CellsUnknownToTheStoreAreNotCreatedByReports) {
  const char* scene = R"({"ops":[{"op":"rect","x":0,"y":0,"w":4,"h":2,"fill":"red"}]})";
  const auto replies = send({
      {"code_mode/report", std::string(R"({"cellId":"c","scene":)") + scene + "}"},
      {"code_mode/report", R"({"cellId":"c","error":"boom"})"},
      {"code_mode/get", R"({"cellId":"c"})"},
      {"code_mode/report", R"({"cellId":"c","scene":{"ops":[{"op":"square"}]}})"},
      {"code_mode/report", R"({"cellId":"c","error":5})"},
      {"code_mode/report", R"({"cellId":"c","scene":null})"},
      {"code_mode/report", R"({"cellId":"c"})"},
      {"code_mode/get", R"({"cellId":3})"},
  });
  EXPECT_EQ(replies.by_id.at(1), "null");
  EXPECT_EQ(replies.by_id.at(2), "null");
  EXPECT_EQ(replies.by_id.at(3), invalid_text("no such cell: c"));
  EXPECT_EQ(replies.by_id.at(4),
            invalid_text("invalid scene: op 0: unknown variant `square`, expected one of `rect`, "
                         "`circle`, `line`, `text`"));
  for (std::int64_t id : {5, 6, 7}) {
    EXPECT_EQ(replies.by_id.at(id), invalid_text("report needs a `scene` or an `error`")) << id;
  }
  EXPECT_EQ(replies.by_id.at(8), invalid_text("missing `cellId`"));
  EXPECT_EQ(count(replies.notifications, "code_mode/changed"), 0);
}

TEST_F(HostDashboard, AReportedSceneWithAMemberGivenTwiceIsRefused) {
  // The request's text holds the repeat; the parsed params keep only the last
  // value, which alone would read as a good scene.
  const auto replies = send({
      {"code_mode/report",
       R"({"cellId":"c","scene":{"ops":[{"op":"rect","x":0,"y":0,"w":1,"h":1,"w":2}]}})"},
      {"code_mode/report",
       R"({"cellId":"c","scene":{"ops":[],"ops":[{"op":"rect","x":0,"y":0,"w":1,"h":1}]}})"},
      {"code_mode/report",
       R"({"cellId":"c","scene":{"ops":[{"op":"square"},{"op":"rect","op":"circle"}]}})"},
      {"code_mode/report", R"({"cellId":"c","cellId":"c","scene":{"note":1,"note":2,"ops":[]}})"},
  });
  EXPECT_EQ(replies.by_id.at(1), invalid_text("invalid scene: op 0: duplicate field `w`"));
  EXPECT_EQ(replies.by_id.at(2), invalid_text("invalid scene: duplicate field `ops`"));
  // The first problem in painting order answers, as for any bad scene.
  EXPECT_EQ(replies.by_id.at(3),
            invalid_text("invalid scene: op 0: unknown variant `square`, expected one of `rect`, "
                         "`circle`, `line`, `text`"));
  // Repeats the scene does not read, and repeats outside the scene, pass.
  EXPECT_EQ(replies.by_id.at(4), "null");
}

}  // namespace
}  // namespace tavolen::tools
