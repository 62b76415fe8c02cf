/*
 * Runs sample records through read_params_by_rule and compares either the whole record or the
 * exact invalid-params error. Each sample's from_json chains its map calls with &&, so the call
 * order settles which member is reported first, and also the order in which member_names_of lists
 * them. Many rows of the two tables change one member of params that otherwise read well, so a
 * failure points at that member's rule. The last tests cover a record without members and the
 * listing of names.
 */
#include "jsonrpc/lenient_mapper.h"

#include <gtest/gtest.h>

#include <limits>
#include <variant>

namespace tavolen::jsonrpc {
namespace {

// A minimal id built explicitly from text, so that reading slug goes through the mapper's id
// template and not the plain string overload.
class SlugId {
 public:
  SlugId() = default;
  explicit SlugId(std::string text) : text_(std::move(text)) {}
  const std::string& str() const { return text_; }
  friend bool operator==(const SlugId&, const SlugId&) = default;

 private:
  std::string text_;
};

// One member of every lenient kind, in this order.
struct LenientSample {
  // Absent params are read as if empty, so they fail on the first required member, "missing
  // `slug`", and not on the params themselves.
  static constexpr ParamsRule kParamsRule = ParamsRule::kAbsentReadsAsEmpty;
  SlugId slug;
  std::string name;
  std::optional<std::string> note;
  bool flag = false;
  std::vector<std::string> paths;
  // Tells an absent member from one given as null: the first leaves this empty, the second makes
  // it hold a null Value.
  std::optional<Value> extra;
  friend bool operator==(const LenientSample&, const LenientSample&) = default;
};

bool from_json(const Value& value, LenientSample& out, Path path) {
  LenientMapper o(value, path);
  return o.map("slug", out.slug) && o.map("name", out.name) && o.map("note", out.note) &&
         o.map("flag", out.flag) && o.map("paths", out.paths) && o.map("extra", out.extra);
}

// Read with ObjectMapper, to show that both mappers note names; only its member names are used
// here.
struct StrictSample {
  std::string id;
  std::optional<std::uint32_t> limit;
};

bool from_json(const Value& value, StrictSample& out, Path path) {
  ObjectMapper o(value, path, "StrictSample");
  return o && o.map("id", out.id) && o.map_optional("limit", out.limit) && o.done();
}

struct LenientCase {
  const char* label;
  std::optional<Value> params;
  std::variant<LenientSample, std::string> expected;  // the record, or the error message
};

TEST(LenientMapperTest, ReadsMembersByTheRulesTheMethodsAnswerWith) {
  const Value usable = {{"slug", "s"}, {"name", "n"}, {"paths", Value::array()}};
  // Adds or replaces one member in a copy of the usable params. The others still read, so an error
  // can only come from the one named.
  const auto with = [&usable](const char* name, Value member) {
    Value params = usable;
    params[name] = std::move(member);
    return params;
  };
  const LenientSample read_usable{SlugId("s"), "n", std::nullopt, false, {}, std::nullopt};
  // Differs from the usable record in each optional member and in paths, which hold just a and c:
  // the 1 and the null given between and after them are not strings and are passed over.
  LenientSample full = read_usable;
  full.note = "x";
  full.flag = true;
  full.paths = {"a", "c"};
  full.extra = Value(nullptr);
  // {"name": 1} has several faults, among them no slug and a name that is not text; slug is mapped
  // first, so it alone is reported.
  const std::vector<LenientCase> cases = {
      {"absent", std::nullopt, "missing `slug`"},
      {"null", Value(nullptr), "missing `slug`"},
      {"array, not read by position", Value::array({"s", "n"}), "missing `slug`"},
      {"number", Value(7), "missing `slug`"},
      {"first missing member first", Value{{"name", 1}}, "missing `slug`"},
      {"id of another type", with("slug", 1), "missing `slug`"},
      {"text of another type", with("name", Value::array()), "missing `name`"},
      {"text null", with("name", nullptr), "missing `name`"},
      {"list absent", Value{{"slug", "s"}, {"name", "n"}}, "missing `paths`"},
      {"list of another type", with("paths", "a"), "missing `paths`"},
      {"optional members of other types read as absent",
       Value{{"slug", "s"}, {"name", "n"}, {"note", 1}, {"flag", "yes"}, {"paths", Value::array()}},
       read_usable},
      {"every member",
       Value{{"slug", "s"},
             {"name", "n"},
             {"note", "x"},
             {"flag", true},
             {"paths", Value::array({"a", 1, "c", nullptr})},
             {"extra", nullptr}},
       full},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    const auto read = read_params_by_rule<LenientSample>(c.params);
    // The alternative held picks the check: a string means the read must fail with exactly that
    // message, a record that it must succeed.
    if (const auto* message = std::get_if<std::string>(&c.expected)) {
      ASSERT_FALSE(read.has_value());
      EXPECT_EQ(read.error(), JsonRpcErrorObject::invalid_params(*message));
    } else {
      ASSERT_TRUE(read.has_value()) << read.error().message;
      EXPECT_EQ(*read, std::get<LenientSample>(c.expected));
    }
  }
}

// The members any value fills, and the integers, read from params that
// must be given but may be null.
struct LenientNumbersSample {
  // Unlike in LenientSample, absent params are an error of their own, "missing params", while null
  // params reach the mapper and fail on patch.
  static constexpr ParamsRule kParamsRule = ParamsRule::kNullReadsAsEmpty;
  Value patch;
  std::int64_t version = 0;
  std::optional<std::uint64_t> limit;
  friend bool operator==(const LenientNumbersSample&, const LenientNumbersSample&) = default;
};

bool from_json(const Value& value, LenientNumbersSample& out, Path path) {
  LenientMapper o(value, path);
  return o.map_present("patch", out.patch) && o.map("version", out.version) &&
         o.map("limit", out.limit);
}

TEST(LenientMapperTest, ReadsAnyValueAndIntegersByTheirOwnRules) {
  struct NumbersCase {
    const char* label;
    std::optional<Value> params;
    std::variant<LenientNumbersSample, std::string> expected;
  };
  // The base version is negative, so rows that keep it also cover the signed branch of the integer
  // overload.
  const auto with = [](const char* name, Value member) {
    Value params = {{"patch", nullptr}, {"version", -2}};
    params[name] = std::move(member);
    return params;
  };
  const LenientNumbersSample usable{Value(nullptr), -2, std::nullopt};
  const auto limited = [&usable](std::uint64_t limit) {
    LenientNumbersSample read = usable;
    read.limit = limit;
    return read;
  };
  // The literals 4 and 0 make signed JSON integers, so those count rows take the mapper's signed
  // branch. The two version rows built from uint64_t take the unsigned one, on either side of its
  // limit: 2^63 is refused, 2^63 - 1 is kept.
  const std::vector<NumbersCase> cases = {
      {"absent", std::nullopt, "missing params"},
      {"null reads as no members", Value(nullptr), "missing `patch`"},
      {"any value, null included, is present", with("limit", 4), limited(4)},
      {"integer of another type", with("version", "3"), "missing `version`"},
      {"integer null", with("version", nullptr), "missing `version`"},
      {"integer not whole", with("version", 1.5), "missing `version`"},
      {"integer past 64 signed bits", with("version", std::uint64_t{1} << 63), "missing `version`"},
      {"largest signed integer",
       with("version", static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())),
       LenientNumbersSample{Value(nullptr), std::numeric_limits<std::int64_t>::max(),
                            std::nullopt}},
      {"negative count reads as absent", with("limit", -1), usable},
      {"count of another type reads as absent", with("limit", "4"), usable},
      {"zero count", with("limit", 0), limited(0)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    const auto read = read_params_by_rule<LenientNumbersSample>(c.params);
    if (const auto* message = std::get_if<std::string>(&c.expected)) {
      ASSERT_FALSE(read.has_value());
      EXPECT_EQ(read.error(), JsonRpcErrorObject::invalid_params(*message));
    } else {
      ASSERT_TRUE(read.has_value()) << read.error().message;
      EXPECT_EQ(*read, std::get<LenientNumbersSample>(c.expected));
    }
  }
  EXPECT_EQ(member_names_of<LenientNumbersSample>(),
            (std::vector<std::string>{"patch", "version", "limit"}));
}

TEST(LenientMapperTest, NoParamsPassesWhateverIsGiven) {
  for (const auto& params :
       {std::optional<Value>(), std::optional<Value>(Value(nullptr)),
        std::optional<Value>(Value(3)), std::optional<Value>(Value{{"a", 1}})}) {
    // The from_json of NoParams succeeds without looking at the value, and its rule lets absent
    // params through, so a number passes as well as an object.
    EXPECT_TRUE(read_params_by_rule<NoParams>(params).has_value());
  }
}

TEST(MemberNamesTest, ListTheMembersEachMapperReadsInOrder) {
  EXPECT_EQ(member_names_of<LenientSample>(),
            (std::vector<std::string>{"slug", "name", "note", "flag", "paths", "extra"}));
  EXPECT_EQ(member_names_of<StrictSample>(), (std::vector<std::string>{"id", "limit"}));
  // Reading NoParams makes no mapper, so no name is noted.
  EXPECT_TRUE(member_names_of<NoParams>().empty());
  // Noting stops with the call: a read afterwards fails as it should.
  EXPECT_FALSE(read_params_by_rule<LenientSample>(Value::object()).has_value());
}

}  // namespace
}  // namespace tavolen::jsonrpc
