/*
 * Checks the readers from JSON text to result: a text is parsed, read as a small local type, and
 * the outcome compared with an expected record or an exact error text. The local types bring their
 * own from_json overloads, which read_value finds by argument-dependent lookup, so an overload has
 * to sit in its type's namespace. Records map their members through an ObjectMapper and
 * enumerations go through read_enum. The params tests enter one level up, where absent or null
 * input is given a meaning before a record is read.
 */
#include "jsonrpc/record_reader.h"

#include <gtest/gtest.h>

#include "jsonrpc/json_reader.h"

namespace tavolen::jsonrpc {
namespace {

// Three variants, because the unknown-variant text then lists the names as "expected one of ...";
// with two, as in Side, it joins them with "or".
enum class Color { kRed, kGreen, kBlue };

bool from_json(const Value& value, Color& out, Path path) {
  // The two arrays are parallel: "green" is found at index 1 and kVariants[1] is kGreen. A
  // difference in length fails to compile, since read_enum deduces one N from both, but a
  // difference in order would compile and give the wrong variant.
  static constexpr std::array<std::string_view, 3> kNames{"red", "green", "blue"};
  static constexpr std::array<Color, 3> kVariants{Color::kRed, Color::kGreen, Color::kBlue};
  return read_enum(value, out, path, kNames, kVariants);
}

enum class Side { kVisible, kHidden };

bool from_json(const Value& value, Side& out, Path path) {
  static constexpr std::array<std::string_view, 2> kNames{"visible", "hidden"};
  static constexpr std::array<Side, 2> kVariants{Side::kVisible, Side::kHidden};
  return read_enum(value, out, path, kNames, kVariants);
}

struct Inner {
  bool flag = false;
  friend bool operator==(const Inner&, const Inner&) = default;
};

// `o &&` stops at a value that cannot be a record at all, such as "x". done() has to come last,
// because missing members and surplus array elements are reported only there.
bool from_json(const Value& value, Inner& out, Path path) {
  ObjectMapper o(value, path, "Inner");
  return o && o.map_default("flag", out.flag) && o.done();
}

// One member of every kind, in this declaration order.
struct Sample {
  std::string name;                    // required
  std::optional<std::uint32_t> limit;  // none-able with a default
  // In the array form this is the last member that must be reached: its position is 2, so an array
  // needs at least three elements even though limit before it has a default.
  std::optional<std::string> note;     // none-able without a default
  // The initializer is the default itself: map_default leaves the field as it stands when the
  // member is absent.
  bool verbose = false;                // default-valued
  std::vector<std::string> tags;       // default-valued list
  friend bool operator==(const Sample&, const Sample&) = default;
};

bool from_json(const Value& value, Sample& out, Path path) {
  // The order of the map calls fixes the array positions (name 0, limit 1, note 2, verbose 3, tags
  // 4), so reordering them changes what an array means. It also decides which of two bad members
  // is reported, as the chain stops at the first failure.
  ObjectMapper o(value, path, "Sample");
  return o && o.map("name", out.name) && o.map_optional("limit", out.limit) &&
         o.map_nullable("note", out.note) && o.map_default("verbose", out.verbose) &&
         o.map_default("tags", out.tags) && o.done();
}

// A text that does not parse marks the test as failed but does not end it; the caller goes on with
// a null value.
Value parse(std::string_view text) {
  auto parsed = read_json(text);
  EXPECT_TRUE(parsed.has_value()) << text;
  return parsed ? parsed->value : Value();
}

// An input and what reading it as a T gives.
template <typename T>
struct ReadCase {
  const char* input;
  // The alternatives are looked up by type, so T itself cannot be std::string. A bare literal in a
  // case table becomes the error text.
  std::variant<T, std::string> expected;  // the record, or the error text
};

// The ASSERT macros return from this function only, so a failing case does not keep the caller's
// loop from trying the ones after it.
template <typename T>
void expect_read(const ReadCase<T>& c) {
  auto read = read_record<T>(parse(c.input));
  if (const auto* error = std::get_if<std::string>(&c.expected)) {
    ASSERT_FALSE(read.has_value()) << c.input;
    EXPECT_EQ(read.error().message, *error) << c.input;
  } else {
    // The streamed part is evaluated only when the assertion fails, which is the one situation
    // where read.error() may be called here.
    ASSERT_TRUE(read.has_value()) << c.input << ": " << read.error().message;
    EXPECT_EQ(*read, std::get<T>(c.expected)) << c.input;
  }
}

// In the array form ["a"] and ["a",1] both give length 2, since the number is the first required
// position that is missing (note), not the array's size. The "5 elements" is the number of members
// mapped by the time done() runs. Surplus elements give the real size instead: six elements for
// five members is length 6.
TEST(ObjectMapperTest, ReadsObjectAndArrayForms) {
  // {"limit":-1} lacks name as well, yet the bad limit is what is reported, because an absent
  // member waits for done(). A repeated key takes its last value, and unknown keys are ignored.
  // 18446744073709551616 is one above the largest u64, so it arrives as a floating point number
  // and fails by type rather than by range.
  const ReadCase<Sample> cases[] = {
      {R"({"name":"a"})", Sample{"a", {}, {}, false, {}}},
      {R"({"name":"a","limit":null,"note":null,"extra":[1]})", Sample{"a", {}, {}, false, {}}},
      {R"({"name":"a","limit":4294967295,"note":"n","verbose":true,"tags":["x","y"]})",
       Sample{"a", 4294967295u, "n", true, {"x", "y"}}},
      {R"({"name":"a","name":"b"})", Sample{"b", {}, {}, false, {}}},
      {R"(["a",1,"n"])", Sample{"a", 1u, "n", false, {}}},
      {R"(["a",null,null,true,[]])", Sample{"a", {}, {}, true, {}}},
      {R"({})", "missing field `name`"},
      {R"({"limit":1})", "missing field `name`"},
      {R"({"limit":-1})", "invalid value: integer `-1`, expected u32"},
      {R"({"name":5})", "invalid type: integer `5`, expected a string"},
      {R"({"name":null})", "invalid type: null, expected a string"},
      {R"({"name":"a","verbose":null})", "invalid type: null, expected a boolean"},
      {R"({"name":"a","verbose":"yes"})", "invalid type: string \"yes\", expected a boolean"},
      {R"({"name":"a","limit":4294967296})", "invalid value: integer `4294967296`, expected u32"},
      {R"({"name":"a","limit":2.5})", "invalid type: floating point `2.5`, expected u32"},
      {R"({"name":"a","limit":1.0})", "invalid type: floating point `1.0`, expected u32"},
      {R"({"name":"a","limit":18446744073709551616})",
       "invalid type: floating point `18446744073709551616.0`, expected u32"},
      {R"({"name":"a","limit":true})", "invalid type: boolean `true`, expected u32"},
      {R"({"name":"a","tags":null})", "invalid type: null, expected a sequence"},
      {R"({"name":"a","tags":{}})", "invalid type: map, expected a sequence"},
      {R"({"name":"a","tags":["a",1]})", "invalid type: integer `1`, expected a string"},
      {R"({"name":[]})", "invalid type: sequence, expected a string"},
      {R"({"name":"a\"b\\c\n\u0001"})", Sample{"a\"b\\c\n\x01", {}, {}, false, {}}},
      {R"({"name":1,"tags":"q\"\\\n\u0001"})", "invalid type: integer `1`, expected a string"},
      {R"({"name":"a","tags":"q\"\\\n\u0001"})",
       "invalid type: string \"q\\\"\\\\\\n\\u0001\", expected a sequence"},
      {R"([])", "invalid length 0, expected struct Sample with 5 elements"},
      {R"(["a"])", "invalid length 2, expected struct Sample with 5 elements"},
      {R"(["a",1])", "invalid length 2, expected struct Sample with 5 elements"},
      {R"(["a",1,null,false,[],0])", "invalid length 6, expected fewer elements in array"},
      {R"([1])", "invalid type: integer `1`, expected a string"},
      {R"("x")", "invalid type: string \"x\", expected struct Sample"},
      {R"(null)", "invalid type: null, expected struct Sample"},
      {R"(-2)", "invalid type: integer `-2`, expected struct Sample"},
      {R"(false)", "invalid type: boolean `false`, expected struct Sample"},
  };
  for (const auto& c : cases) expect_read(c);
}

TEST(ObjectMapperTest, RecordsWithOnlyDefaultsReadFromEmptyForms) {
  for (const char* input : {"{}", "[]"}) {
    auto read = read_record<Inner>(parse(input));
    ASSERT_TRUE(read.has_value()) << input;
    EXPECT_FALSE(read->flag);
  }
  // One member is mapped and two elements are given, so the second is surplus.
  auto long_array = read_record<Inner>(parse("[true,true]"));
  ASSERT_FALSE(long_array.has_value());
  EXPECT_EQ(long_array.error().message, "invalid length 2, expected fewer elements in array");
}

// Gives the instances for different T one signature, so that they fit in a table as function
// pointers. The number read is dropped: "ok" says only that it was accepted. The type name is
// passed in because size_t is to be reported as "usize", a text IntegerTypeName does not have.
template <class T>
std::string integer_result(const Value& value, std::string_view type_name) {
  std::string error;
  T out{};
  return read_integer(value, out, Path(error), type_name) ? "ok" : error;
}

TEST(ReadIntegerTest, RangesAndKinds) {
  struct Case {
    const char* input;
    std::string (*read)(const Value&, std::string_view);
    const char* type_name;
    const char* expected;  // "ok" or the error text
  };
  // The rows sit on or just past the limits: 2147483648 is one above the largest i32, and
  // 9223372036854775808 one above the largest i64. 1e3 is a whole number, but its exponent makes
  // it a floating point value, hence an invalid type and not an invalid value.
  const Case cases[] = {
      {"255", &integer_result<std::uint8_t>, "u8", "ok"},
      {"256", &integer_result<std::uint8_t>, "u8", "invalid value: integer `256`, expected u8"},
      {"65536", &integer_result<std::uint16_t>, "u16",
       "invalid value: integer `65536`, expected u16"},
      {"18446744073709551615", &integer_result<std::uint64_t>, "u64", "ok"},
      {"-1", &integer_result<std::uint64_t>, "u64", "invalid value: integer `-1`, expected u64"},
      {"-1", &integer_result<std::size_t>, "usize", "invalid value: integer `-1`, expected usize"},
      {"-2147483648", &integer_result<std::int32_t>, "i32", "ok"},
      {"2147483648", &integer_result<std::int32_t>, "i32",
       "invalid value: integer `2147483648`, expected i32"},
      {"-2147483649", &integer_result<std::int32_t>, "i32",
       "invalid value: integer `-2147483649`, expected i32"},
      {"-9223372036854775808", &integer_result<std::int64_t>, "i64", "ok"},
      {"9223372036854775808", &integer_result<std::int64_t>, "i64",
       "invalid value: integer `9223372036854775808`, expected i64"},
      {"\"7\"", &integer_result<std::int64_t>, "i64", "invalid type: string \"7\", expected i64"},
      {"1e3", &integer_result<std::int64_t>, "i64",
       "invalid type: floating point `1000.0`, expected i64"},
      {"null", &integer_result<std::uint32_t>, "u32", "invalid type: null, expected u32"},
  };
  for (const Case& c : cases) EXPECT_EQ(c.read(parse(c.input), c.type_name), c.expected) << c.input;

  // Params built in code hold non-negative numbers in the signed form; the
  // upper bound applies to them as well.
  const struct {
    std::int64_t held;
    std::string (*read)(const Value&, std::string_view);
    const char* type_name;
    const char* expected;
  } signed_held[] = {
      {255, &integer_result<std::uint8_t>, "u8", "ok"},
      {300, &integer_result<std::uint8_t>, "u8", "invalid value: integer `300`, expected u8"},
      {4294967296, &integer_result<std::uint32_t>, "u32",
       "invalid value: integer `4294967296`, expected u32"},
      {2147483648, &integer_result<std::int32_t>, "i32",
       "invalid value: integer `2147483648`, expected i32"},
      {-1, &integer_result<std::uint32_t>, "u32", "invalid value: integer `-1`, expected u32"},
  };
  for (const auto& c : signed_held) {
    EXPECT_EQ(c.read(Value(c.held), c.type_name), c.expected) << c.held;
  }
  // 4294967297 is 2^32 + 1, which a bare cast to 32 bits would turn into 1. Finding 0 afterwards
  // shows that the range is checked before the cast and that a failed read leaves the output
  // untouched.
  std::uint32_t narrow = 0;
  std::string narrow_error;
  EXPECT_FALSE(read_integer(Value(std::int64_t{4294967297}), narrow, Path(narrow_error)));
  EXPECT_EQ(narrow, 0u);

  // The values themselves are checked here, one for each branch of the final cast: -5 is fetched
  // as signed, while 18446744073709551615 does not fit in an int64 and has to be fetched as
  // unsigned.
  std::string error;
  std::int64_t value = 0;
  ASSERT_TRUE(read_integer(parse("-5"), value, Path(error)));
  EXPECT_EQ(value, -5);
  std::uint64_t big = 0;
  ASSERT_TRUE(read_integer(parse("18446744073709551615"), big, Path(error)));
  EXPECT_EQ(big, 18446744073709551615u);
}

// Names match by exact case. In the map form the key is judged before its value, so {"nope":1} is
// an unknown variant, while {"hidden":1} fails on the 1. A map with no key and one with two give
// the same text.
TEST(ReadEnumTest, UnitVariantsByNameOrSingleKeyMap) {
  const ReadCase<Side> cases[] = {
      {R"("hidden")", Side::kHidden},
      {R"({"hidden":null})", Side::kHidden},
      {R"({"visible":null})", Side::kVisible},
      {R"("public")", "unknown variant `public`, expected `visible` or `hidden`"},
      {R"("Visible")", "unknown variant `Visible`, expected `visible` or `hidden`"},
      {R"(3)", "invalid type: integer `3`, expected string or map"},
      {R"(null)", "invalid type: null, expected string or map"},
      {R"([])", "invalid type: sequence, expected string or map"},
      {R"({})", "invalid value: map, expected map with a single key"},
      {R"({"hidden":null,"visible":null})", "invalid value: map, expected map with a single key"},
      {R"({"hidden":1})", "invalid type: integer `1`, expected unit variant"},
      {R"({"nope":1})", "unknown variant `nope`, expected `visible` or `hidden`"},
  };
  for (const auto& c : cases) expect_read(c);
  auto three = read_record<Color>(parse(R"("pink")"));
  ASSERT_FALSE(three.has_value());
  EXPECT_EQ(three.error().message,
            "unknown variant `pink`, expected one of `red`, `green`, `blue`");
}

TEST(ReadParamsTest, AbsentParamsAndFailuresBecomeInvalidParams) {
  auto missing = read_params<Sample>(std::nullopt);
  ASSERT_FALSE(missing.has_value());
  EXPECT_EQ(missing.error(), JsonRpcErrorObject::invalid_params("missing params"));
  EXPECT_EQ(read_params<Sample>(Value(nullptr)).error(),
            JsonRpcErrorObject::invalid_params("missing params"));

  auto wrong = read_params<Sample>(Value("x"));
  ASSERT_FALSE(wrong.has_value());
  EXPECT_EQ(wrong.error().code, -32602);
  EXPECT_EQ(wrong.error().message, "invalid type: string \"x\", expected struct Sample");
  // read_params hands on the message alone; the location that read_record found is dropped and
  // does not turn up in data.
  EXPECT_FALSE(wrong.error().data.has_value());

  auto defaulted = read_params_or_default<Inner>(std::nullopt);
  ASSERT_TRUE(defaulted.has_value());
  EXPECT_FALSE(defaulted->flag);
  // Absent params are read as {} here, so the error names the missing member instead of saying
  // "missing params".
  auto defaulted_fails = read_params_or_default<Sample>(std::nullopt);
  ASSERT_FALSE(defaulted_fails.has_value());
  EXPECT_EQ(defaulted_fails.error().message, "missing field `name`");
  EXPECT_TRUE(read_params<Sample>(parse(R"(["a",null,null])"))->name == "a");
}

TEST(ReadValueTest, NestedRecordsAndFreeJson) {
  struct Outer {
    std::optional<Inner> inner;
    Value free;
    double ratio = 0;
  };
  std::string error;
  Outer outer;
  // Both outputs are reset on each call: the first error reported is the one kept, and an absent
  // member leaves its field as it was, so an earlier text would otherwise leak into the next
  // check.
  const auto read_outer = [&](std::string_view text) {
    error.clear();
    outer = Outer{};
    // Needs a name of its own, since the mapper holds the value by reference and reads it until
    // done().
    const Value value = parse(text);
    ObjectMapper o(value, Path(error), "Outer");
    return o && o.map_optional("inner", outer.inner) && o.map_default("free", outer.free) &&
           o.map_default("ratio", outer.ratio) && o.done();
  };
  // The forms may be mixed: inner is an array inside an object, so its true is the flag at
  // position 0. The integer 3 is accepted for a double.
  ASSERT_TRUE(read_outer(R"({"inner":[true],"free":{"any":[1,"x"]},"ratio":3})"));
  EXPECT_EQ(outer.inner, Inner{true});
  EXPECT_EQ(outer.free, parse(R"({"any":[1,"x"]})"));
  EXPECT_EQ(outer.ratio, 3.0);
  EXPECT_FALSE(read_outer(R"({"inner":"x"})"));
  EXPECT_EQ(error, "invalid type: string \"x\", expected struct Inner");
  EXPECT_FALSE(read_outer(R"({"inner":{"flag":1}})"));
  EXPECT_EQ(error, "invalid type: integer `1`, expected a boolean");
  EXPECT_FALSE(read_outer(R"({"ratio":"1"})"));
  EXPECT_EQ(error, "invalid type: string \"1\", expected f64");
}

// Nests records in a list and in an optional, so that a location can be built from both member
// names and indexes.
struct Holder {
  std::vector<Sample> samples;
  std::optional<Inner> inner;
};

bool from_json(const Value& value, Holder& out, Path path) {
  ObjectMapper o(value, path, "Holder");
  return o && o.map_default("samples", out.samples) && o.map_optional("inner", out.inner) &&
         o.done();
}

// A segment follows the form that was read: in the all-array case samples is [0], its first record
// [0], tags [4] and the bad element [0]. A missing member is located at the record that lacks it,
// hence samples[0], and a failure of the whole value has an empty location.
TEST(ReadRecordTest, ANestedFailureSaysWhereItIsBesideTheUnchangedText) {
  const struct {
    const char* input;
    const char* message;
    const char* location;
  } cases[] = {
      {R"({"samples":[{"name":"a"},{"name":"b","limit":"x"}]})",
       "invalid type: string \"x\", expected u32", "samples[1].limit"},
      {R"({"samples":[{"name":"a","tags":["t",7]}]})",
       "invalid type: integer `7`, expected a string", "samples[0].tags[1]"},
      {R"([[["a",1,null,true,[2]]]])", "invalid type: integer `2`, expected a string",
       "[0][0][4][0]"},
      {R"({"inner":{"flag":"yes"}})", "invalid type: string \"yes\", expected a boolean",
       "inner.flag"},
      {R"({"samples":[{}]})", "missing field `name`", "samples[0]"},
      {R"({"samples":7})", "invalid type: integer `7`, expected a sequence", "samples"},
      {R"(3)", "invalid type: integer `3`, expected struct Holder", ""},
  };
  for (const auto& c : cases) {
    auto read = read_record<Holder>(parse(c.input));
    ASSERT_FALSE(read.has_value()) << c.input;
    EXPECT_EQ(read.error().message, c.message) << c.input;
    EXPECT_EQ(read.error().location, c.location) << c.input;
  }
}

struct Listing {
  std::optional<std::uint32_t> limit;
  // Found by name through params_rule_of, so a misspelt constant would quietly leave the record
  // with required params.
  static constexpr ParamsRule kParamsRule = ParamsRule::kAbsentReadsAsEmpty;
  friend bool operator==(const Listing&, const Listing&) = default;
};

bool from_json(const Value& value, Listing& out, Path path) {
  ObjectMapper o(value, path, "Listing");
  return o && o.map_optional("limit", out.limit) && o.done();
}

TEST(ReadParamsTest, ARecordDeclaresWhatAbsentParamsMean) {
  static_assert(params_rule_of<Listing>() == ParamsRule::kAbsentReadsAsEmpty);
  static_assert(params_rule_of<Sample>() == ParamsRule::kRequired);
  EXPECT_EQ(read_params_by_rule<Listing>(std::nullopt).value(), Listing{});
  EXPECT_EQ(read_params_by_rule<Listing>(Value(nullptr)).value(), Listing{});
  EXPECT_EQ(read_params_by_rule<Sample>(std::nullopt).error(),
            JsonRpcErrorObject::invalid_params("missing params"));
  // The rule only covers absent and null params; those that are given are read and rejected as
  // usual.
  EXPECT_EQ(read_params_by_rule<Listing>(parse(R"({"limit":-1})")).error(),
            JsonRpcErrorObject::invalid_params("invalid value: integer `-1`, expected u32"));
}

// A record whose reader gives no params a meaning of its own.
struct Handshake {
  static constexpr ParamsRule kParamsRule = ParamsRule::kAbsentReadsAsNull;
  // Empty when there were no params or null, and holding a Listing otherwise, so {} stays distinct
  // from nothing at all.
  std::optional<Listing> given;
  friend bool operator==(const Handshake&, const Handshake&) = default;
};

bool from_json(const Value& value, Handshake& out, Path path) {
  // Has to come before the Listing reader, whose mapper takes only an object or an array and would
  // reject null.
  if (value.is_null()) return true;
  Listing listing;
  // The path is passed on unchanged, so an error is placed as if the Listing were the value
  // itself, with no "given" segment.
  if (!from_json(value, listing, path)) return false;
  out.given = listing;
  return true;
}

TEST(ReadParamsTest, NoParamsCanReadAsNull) {
  EXPECT_EQ(read_params_by_rule<Handshake>(std::nullopt).value(), Handshake{});
  EXPECT_EQ(read_params_by_rule<Handshake>(Value(nullptr)).value(), Handshake{});
  // An empty object is not null, so it goes through the Listing reader and gives a Listing without
  // a limit, which differs from the empty Handshake above.
  EXPECT_EQ(read_params_by_rule<Handshake>(Value::object()).value(), Handshake{Listing{}});
  EXPECT_EQ(read_params_by_rule<Handshake>(parse(R"({"limit":2})")).value(), Handshake{Listing{2}});
  EXPECT_EQ(read_params_by_rule<Handshake>(parse(R"({"limit":-1})")).error(),
            JsonRpcErrorObject::invalid_params("invalid value: integer `-1`, expected u32"));
}

}  // namespace
}  // namespace tavolen::jsonrpc
