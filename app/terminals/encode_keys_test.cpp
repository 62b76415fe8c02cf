/*
 * Checks the chord-to-bytes table and the token limit of encode_keys(). The first test walks one
 * table in which a row expects either bytes or an error text, so both outcomes go through the same
 * loop. The second builds an input exactly at the limit and then adds one token.
 */
#include "app/terminals/encode_keys.h"

#include <gtest/gtest.h>

#include <string>

namespace tavolen::app::terminals {
namespace {

// An empty `error` is what marks a row as a success, so a failing row needs a text there; its
// `bytes` are then never compared.
struct KeyCase {
  std::string keys;
  std::string bytes;  // when the call succeeds
  std::string error;  // when it fails
};

TEST(EncodeKeysTest, ChordsBecomeTheirBytesAndEveryFaultItsText) {
  // A NUL is built as std::string(1, '\0'), since a literal holding only NUL would convert to an
  // empty string. ESC before "f" or "b" is a literal of its own, because a hex escape takes in
  // every hex digit that follows it.
  const KeyCase cases[] = {
      {"Down Down Enter", "\x1b[B\x1b[B\r", ""},
      {"Ctrl+C", "\x03", ""},
      {"ctrl+c", "\x03", ""},
      {"control+a CTRL+z", "\x01\x1a", ""},
      {"Ctrl+[", "\x1b", ""},
      {"ctrl+space", std::string(1, '\0'), ""},
      {"Ctrl+@", std::string(1, '\0'), ""},
      {"ctrl+\\ ctrl+] ctrl+^ ctrl+_", "\x1c\x1d\x1e\x1f", ""},
      {"Ctrl+?", "\x7f", ""},
      {"Alt+f",
       "\x1b"
       "f",
       ""},
      {"alt+ctrl+x", "\x1b\x18", ""},
      {"meta+b option+b",
       "\x1b"
       "b\x1b"
       "b",
       ""},
      {"Shift+Tab", "\x1b[Z", ""},
      {"shift+a", "A", ""},
      {"shift+1", "1", ""},
      {"shift+shift+b", "B", ""},
      {"+", "+", ""},
      {"\xc3\xa9", "\xc3\xa9", ""},
      {"F5", "\x1b[15~", ""},
      {"f1 F12", "\x1bOP\x1b[24~", ""},
      {"PageDown pageup", "\x1b[6~\x1b[5~", ""},
      {"Escape esc Return tab BACKSPACE space", "\x1b\x1b\r\t\x7f ", ""},
      {"up right left home end insert delete del",
       "\x1b[A\x1b[C\x1b[D\x1b[H\x1b[F\x1b[2~\x1b[3~\x1b[3~", ""},
      {"  a\t\xe2\x80\x83 b  ", "ab", ""},  // any Unicode white space separates
      {"Shift+Enter", "", "Shift+Enter isn't supported (only Shift+<letter> and Shift+Tab are)"},
      {"Ctrl+", "", "invalid key chord: Ctrl+"},
      {"Cmd+x", "", "unknown key modifier: cmd"},
      {"+x", "", "unknown key modifier: "},
      {"ctrl+shift+c", "",
       "Ctrl+Shift chords aren't supported (ctrl+shift+c); send the base Ctrl+<key>"},
      {"ctrl+enter", "", "Ctrl+ expects a single key, got enter"},
      {"ctrl+1", "", "no Ctrl mapping for 1"},
      {"Hyper", "", "unknown key: Hyper"},
      {"   ", "", "no keys given"},
      {"", "", "no keys given"},
      {"a Cmd+x", "", "unknown key modifier: cmd"},  // the first fault ends the call
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.keys);
    const auto encoded = encode_keys(c.keys);
    if (c.error.empty()) {
      // ASSERT rather than EXPECT: reading the value of a failed result is undefined, so the test
      // has to stop here.
      ASSERT_TRUE(encoded.has_value()) << encoded.error().to_string();
      EXPECT_EQ(*encoded, c.bytes);
    } else {
      ASSERT_FALSE(encoded.has_value()) << *encoded;
      EXPECT_EQ(encoded.error(), base::Error::invalid_params(c.error));
    }
  }
}

TEST(EncodeKeysTest, AtMost256TokensGoInOneCall) {
  std::string keys;
  // The space after every "a" makes the "b" added below a 257th token instead of a longer last
  // one.
  for (int i = 0; i < 256; ++i) keys += "a ";
  const auto accepted = encode_keys(keys);
  ASSERT_TRUE(accepted.has_value());
  EXPECT_EQ(*accepted, std::string(256, 'a'));
  const auto refused = encode_keys(keys + "b");
  ASSERT_FALSE(refused.has_value());
  EXPECT_EQ(refused.error(), base::Error::invalid_params("too many keys in one call (max 256)"));
}

}  // namespace
}  // namespace tavolen::app::terminals
