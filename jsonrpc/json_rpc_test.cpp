/*
 * Checks decoding and encoding of messages through their public functions, with tables of bodies
 * and messages. Small builders make the expected variants, so whole messages can be compared with
 * ==, including the list of repeated members in a request. The decoding tests settle which shape
 * wins, what is refused and which error comes back; the encoding tests fix the exact text and then
 * close the loop by decoding what was encoded.
 */
#include "jsonrpc/json_rpc.h"

#include <gtest/gtest.h>

#include <limits>
#include <string>
#include <utility>
#include <vector>

#include "jsonrpc/json_reader.h"

namespace tavolen::jsonrpc {
namespace {

using Json = nlohmann::json;

// Must match the text in decode_message character for character, since the errors are compared
// whole.
constexpr const char* kNoVariant = "data did not match any variant of untagged enum JsonRpcMessage";

struct DecodeCase {
  const char* body;
  std::optional<JsonRpcMessage> expected;  // none: the body must fail to decode
};

// The builders return the variant and not the bare struct, so their results can stand in the
// tables and be compared directly with a decoded message. The empty braces say that no member was
// repeated.
JsonRpcMessage request(RequestId id, std::string method,
                       std::optional<Json> params = std::nullopt) {
  return JsonRpcRequest{std::move(id), std::move(method), std::move(params), {}};
}
// A request whose params text repeats members: the params hold the last of
// each, and the request lists the repeats.
JsonRpcMessage request_repeating(RequestId id, std::string method, const char* params_text) {
  // The params text is a document of its own here, so its repeats are taken from the root. They
  // equal the ones decode_message takes from below "/params", because both are listed relative to
  // the params.
  auto params = read_json(params_text);
  // EXPECT is used because ASSERT returns without a value and cannot stand in a function that
  // returns one.
  EXPECT_TRUE(params.has_value()) << params_text;
  return JsonRpcRequest{std::move(id), std::move(method), params->value,
                        params->repeated_below(Json::json_pointer())};
}

JsonRpcMessage notification(std::string method, std::optional<Json> params = std::nullopt) {
  return JsonRpcNotification{std::move(method), std::move(params)};
}
JsonRpcMessage response(RequestId id, Json result) {
  return JsonRpcResponse{std::move(id), std::move(result)};
}
JsonRpcMessage error(RequestId id, std::int64_t code, std::string message,
                     std::optional<Json> data = std::nullopt) {
  return JsonRpcError{std::move(id), JsonRpcErrorObject{code, std::move(message), std::move(data)}};
}

TEST(DecodeMessageTest, PicksTheFirstShapeThatFits) {
  // Rows with both a method and a bad id show the fall from request to notification:
  // 9223372036854775808 is 2^63, one above the largest signed 64-bit integer, so it is no id. A
  // repeated "id" has the same effect, while a repeated unknown "x" does no harm. The code 1e0 is
  // refused although it is whole, because an exponent makes it a double. In
  // [7,{"code":1,"message":"x"}] the response shape comes first and takes the object as its
  // result.
  const DecodeCase cases[] = {
      {R"({"id":1,"method":"m"})", request(1, "m")},
      {R"({"id":1,"method":"m","params":null})", request(1, "m")},
      {R"({"jsonrpc":"2.0","id":"a","method":"m","params":{}})", request("a", "m", Json::object())},
      {R"({"id":-9223372036854775808,"method":"m","params":[1]})",
       request(INT64_MIN, "m", Json::array({1}))},
      {R"({"id":1.5,"method":"m"})", notification("m")},
      {R"({"id":null,"method":"m"})", notification("m")},
      {R"({"id":true,"method":"m"})", notification("m")},
      {R"({"id":9223372036854775808,"method":"m"})", notification("m")},
      {R"({"id":[1],"method":"m","params":{"a":1}})", notification("m", Json{{"a", 1}})},
      {R"({"id":1,"method":"m","result":2})", request(1, "m")},
      {R"({"id":1,"result":2,"error":{"code":1,"message":"x"}})", response(1, 2)},
      {R"({"id":7,"result":null})", response(7, nullptr)},
      {R"({"id":7})", std::nullopt},
      {R"({"id":7,"error":{"code":-32602,"message":"x"}})", error(7, -32602, "x")},
      {R"({"id":7,"error":{"code":-32602,"message":"x","data":null}})", error(7, -32602, "x")},
      {R"({"id":"e","error":{"code":1,"message":"x","data":[true]}})",
       error("e", 1, "x", Json::array({true}))},
      {R"({"id":7,"error":[5,"x",{"k":1}]})", error(7, 5, "x", Json{{"k", 1}})},
      {R"({"id":7,"error":{"code":1.5,"message":"x"}})", std::nullopt},
      {R"({"id":7,"error":{"code":1e0,"message":"x"}})", std::nullopt},
      {R"({"id":7,"error":{"code":9223372036854775808,"message":"x"}})", std::nullopt},
      {R"({"id":7,"error":{"code":1,"message":2}})", std::nullopt},
      {R"({"id":7,"error":{"code":1}})", std::nullopt},
      {R"({"id":7,"error":[1,"x",null,4]})", std::nullopt},
      {R"({"id":7,"method":"m","id":8})", notification("m")},
      {R"({"id":7,"result":1,"id":8})", std::nullopt},
      {R"({"id":7,"result":1,"result":2})", std::nullopt},
      {R"({"method":"m","method":"n"})", std::nullopt},
      {R"({"id":7,"method":"m","x":1,"x":2})", request(7, "m")},
      {R"({"id":7,"error":{"code":1,"message":"x","message":"y"}})", std::nullopt},
      {R"({"id":7,"method":"m","params":{"a":1,"a":2}})",
       request_repeating(7, "m", R"({"a":1,"a":2})")},
      {R"({"method":5})", std::nullopt},
      {R"([1,"m"])", request(1, "m")},
      {R"([1,"m",null])", request(1, "m")},
      {R"(["m"])", notification("m")},
      {R"(["m",{"p":1}])", notification("m", Json{{"p", 1}})},
      {R"([1,{"a":1}])", response(1, Json{{"a", 1}})},
      {R"([1,"m",{},0])", std::nullopt},
      {R"([7,{"code":1,"message":"x"}])", response(7, Json{{"code", 1}, {"message", "x"}})},
      {R"([])", std::nullopt},
      {R"("m")", std::nullopt},
      {R"(3)", std::nullopt},
      {R"(null)", std::nullopt},
  };
  for (const DecodeCase& c : cases) {
    auto decoded = decode_message(c.body);
    if (!c.expected) {
      ASSERT_FALSE(decoded.has_value()) << c.body;
      // Line and column are compared too, so this tells a shape that did not fit from a fault in
      // the JSON, which carries a position.
      EXPECT_EQ(decoded.error(), (JsonError{kNoVariant, 0, 0})) << c.body;
      continue;
    }
    ASSERT_TRUE(decoded.has_value()) << c.body << ": " << decoded.error().to_string();
    // Checked apart from the full comparison so that a failure shows at once whether the wrong
    // kind of message was chosen.
    EXPECT_EQ(decoded->index(), c.expected->index()) << c.body;
    // The comparison covers repeated_in_params as well, so a request that lost its list of repeats
    // fails here even if its params are right.
    EXPECT_TRUE(*decoded == *c.expected) << c.body << " re-encoded as " << encode_message(*decoded);
  }
}

TEST(DecodeMessageTest, ARequestKeepsTheMembersItsParamsGaveTwice) {
  struct Case {
    const char* body;
    // Pairs of an object's place, as a JSON pointer relative to the params, and the name repeated
    // in it. The empty pointer is the params object itself.
    std::vector<std::pair<std::string, std::string>> repeated;
  };
  // The array form must give the same relative places as the object form: a repeat at /2/x/0 of
  // the document is listed as /x/0. A slash in a member name is written ~1, so "a/b" becomes
  // /a~1b.
  const Case cases[] = {
      {R"({"id":1,"method":"m","params":{"a":1}})", {}},
      {R"({"id":1,"method":"m","params":{"a":1,"a":2}})", {{"", "a"}}},
      {R"({"id":1,"method":"m","params":{"s":{"ops":[{"w":1,"w":2}]}}})", {{"/s/ops/0", "w"}}},
      {R"({"id":1,"method":"m","params":{"a/b":{"c":1,"c":2}}})", {{"/a~1b", "c"}}},
      {R"([1,"m",{"x":[{"k":1,"k":2}]}])", {{"/x/0", "k"}}},
      // Repeats outside the params are not the params' own.
      {R"({"id":1,"method":"m","x":{"a":1,"a":2},"params":{"a":1}})", {}},
      {R"({"id":1,"method":"m","x":1,"x":2})", {}},
  };
  for (const Case& c : cases) {
    auto decoded = decode_message(c.body);
    ASSERT_TRUE(decoded.has_value()) << c.body;
    // get_if gives null for another kind of message, so a wrong shape fails the next assertion
    // with the body shown instead of throwing.
    const auto* request = std::get_if<JsonRpcRequest>(&*decoded);
    ASSERT_NE(request, nullptr) << c.body;
    EXPECT_EQ(request->repeated_in_params.listed(), c.repeated) << c.body;
    for (const auto& [object, name] : c.repeated) {
      EXPECT_TRUE(request->repeated_in_params.contains(Json::json_pointer(object), name)) << c.body;
      // A near miss on the name must not be found, or contains() could pass by looking at the
      // object alone.
      EXPECT_FALSE(request->repeated_in_params.contains(Json::json_pointer(object), name + "z"))
          << c.body;
    }
  }
}

TEST(DecodeMessageTest, JsonFaultsComeBackWithTheReadersText) {
  auto trailing = decode_message(R"({"id":1,"method":"m"}  x)");
  ASSERT_FALSE(trailing.has_value());
  // The object fills columns 1 to 21 and two spaces follow, so the stray x stands at column 24.
  EXPECT_EQ(trailing.error().to_string(), "trailing characters at line 1 column 24");

  EXPECT_TRUE(decode_message("{\"id\":1,\"method\":\"m\"} \t\r\n").has_value());
  auto empty = decode_message("");
  ASSERT_FALSE(empty.has_value());
  EXPECT_EQ(empty.error().description, "EOF while parsing a value");

  // The envelope is itself one level, so 126 arrays reach level 127 and are accepted, while the
  // 127 arrays below reach level 128 and are refused.
  const std::string deep =
      "{\"method\":\"m\",\"params\":" + std::string(126, '[') + std::string(126, ']') + "}";
  EXPECT_TRUE(decode_message(deep).has_value());
  const std::string too_deep =
      "{\"method\":\"m\",\"params\":" + std::string(127, '[') + std::string(127, ']') + "}";
  auto refused = decode_message(too_deep);
  ASSERT_FALSE(refused.has_value());
  EXPECT_EQ(refused.error().description, "recursion limit exceeded");
}

TEST(DecodeMessageTest, ALoneSurrogateEscapeIsReadAsAReplacementCharacter) {
  // A web page's JSON.stringify writes broken text this way; the request is
  // still one to answer.
  auto decoded = decode_message(R"({"id":4,"method":"m","params":{"text":"a\ud800b"}})");
  ASSERT_TRUE(decoded.has_value()) << decoded.error().to_string();
  EXPECT_TRUE(*decoded == request(4, "m",
                                  Json{{"text",
                                        "a\xEF\xBF\xBD"
                                        "b"}}));
}

TEST(EncodeMessageTest, EnvelopeMembersInDeclaredOrder) {
  struct Case {
    JsonRpcMessage message;
    const char* text;
  };
  // The params members are given as b, a and come out as a, b, while the envelope keeps its own
  // order. The double 2.0 keeps its fraction, so it reads back as a double. Params holding a Json
  // null are written out, unlike params that are absent.
  const Case cases[] = {
      {request(3, "m"), R"({"id":3,"method":"m"})"},
      {request("r-1", "m", Json{{"b", 1}, {"a", 2.0}}),
       R"({"id":"r-1","method":"m","params":{"a":2.0,"b":1}})"},
      {request(-4, "m", Json(nullptr)), R"({"id":-4,"method":"m","params":null})"},
      {notification("turn/event"), R"({"method":"turn/event"})"},
      {notification("n", Json::array()), R"({"method":"n","params":[]})"},
      {response(3, nullptr), R"({"id":3,"result":null})"},
      {response("x\"y", Json{{"z", 1}}), R"({"id":"x\"y","result":{"z":1}})"},
      {error(3, -32601, "x"), R"({"id":3,"error":{"code":-32601,"message":"x"}})"},
      {error(3, -32603, "boom", Json{{"k", "v"}}),
       R"({"id":3,"error":{"code":-32603,"message":"boom","data":{"k":"v"}}})"},
  };
  for (const Case& c : cases) EXPECT_EQ(encode_message(c.message), c.text);
}

TEST(EncodeMessageTest, JsonrpcMemberIsDroppedOnTheWayThrough) {
  auto decoded = decode_message(R"({"jsonrpc":"2.0","id":"a","method":"m","params":{}})");
  ASSERT_TRUE(decoded.has_value());
  // Nothing in the decoded message records that "jsonrpc" was there, so the text comes back
  // shorter than it went in. The empty params object is kept, since it is neither absent nor null.
  EXPECT_EQ(encode_message(*decoded), R"({"id":"a","method":"m","params":{}})");
}

TEST(EncodeMessageTest, EncodedMessagesDecodeToThemselves) {
  // The largest id checks the upper end of the signed range. Params holding a Json null are left
  // out because they would not come back equal: they are written as null and read as none.
  const JsonRpcMessage messages[] = {
      request(std::numeric_limits<std::int64_t>::max(), "a/b", Json{{"text", "h\xC3\xA9\n"}}),
      notification("n", Json{{"x", {1.5, -2, nullptr}}}),
      response("1", Json::array()),
      error(1, -32602, "missing params"),
  };
  for (const JsonRpcMessage& message : messages) {
    auto decoded = decode_message(encode_message(message));
    ASSERT_TRUE(decoded.has_value()) << encode_message(message);
    EXPECT_TRUE(*decoded == message) << encode_message(message);
  }
  // An integer id and a string id with the same digits stay apart.
  auto integer = decode_message(R"({"id":1,"result":0})");
  auto text = decode_message(R"({"id":"1","result":0})");
  ASSERT_TRUE(integer && text);
  // The ids must differ by kind and not just by digits, or the answer to one request could be
  // matched to another.
  EXPECT_NE(std::get<JsonRpcResponse>(*integer).id, std::get<JsonRpcResponse>(*text).id);
}

}  // namespace
}  // namespace tavolen::jsonrpc
