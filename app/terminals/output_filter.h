#pragma once

#include <string>
#include <string_view>

namespace tavolen::app::terminals {

// Where the filter sends what it lets through, in order.
class FilteredOutput {
 public:
  virtual ~FilteredOutput() = default;
  // Bytes for the terminal emulator: whole characters and controls, or
  // whole escape sequences.
  virtual void text(std::string_view bytes) = 0;
  // The plain bytes of a string (a title, a device control) for the
  // emulator, up to and including a BEL, CAN or SUB that ends it: they are
  // not printed, so nothing printed may be joined to them.
  virtual void string_text(std::string_view bytes) = 0;
  // A request to repeat the character printed just before it `count`
  // times (CSI n b), taken only right after a printed character.
  virtual void repeat(int count) = 0;
  // The screen was just filled with a test pattern (ESC # 8).
  virtual void aligned() = 0;
};

// Stands between a program's output and libvterm, which trusts what it is
// given: it keeps an incomplete UTF-8 character or escape sequence back
// until the rest arrives (reads split anywhere), passes on only complete
// escape and control sequences, turns UTF-8 encoded C1 controls into their
// ESC forms (libvterm drops the text before them), reads mode 47 as 1047
// (libvterm knows only the latter) and takes out what the screen model
// must do itself: a repeat, which libvterm loops on for ever after no
// printed character, and the test pattern, whose rows do not wrap.
class OutputFilter {
 public:
  void feed(std::string_view bytes, FilteredOutput& out);
  // Ends a string in progress (a title, a device control): the emulator's
  // was ended by a sequence the screen model sent it itself. A sequence
  // kept back is not affected, since the emulator has not seen it yet.
  void end_string() {
    if (state_ == State::string) state_ = State::ground;
  }
  // Whether nothing is kept back or in progress: the next byte is read as
  // the start of something.
  bool at_ground() const { return state_ == State::ground && partial_char_.empty(); }

 private:
  enum class State { ground, escape, csi, csi_discard, string };

  // A whole character whose first bytes came with the last read.
  void on_character(std::string_view character, FilteredOutput& out);
  // A UTF-8 encoded C1 control, as ESC and its 7-bit form.
  void on_c1(unsigned char code, FilteredOutput& out);
  // One byte below 0x80 while an escape or control sequence is open.
  void on_sequence_byte(unsigned char byte, FilteredOutput& out);
  void on_escape_byte(unsigned char byte, FilteredOutput& out);
  void finish_csi(FilteredOutput& out);
  void start_escape();
  // Drops the sequence in progress: the emulator never saw any of it.
  void abandon_sequence();

  State state_ = State::ground;
  // The escape or control sequence read so far (kept until it ends).
  std::string sequence_;
  // The first bytes of a UTF-8 character that the last read cut.
  std::string partial_char_;
  // Whether the last thing read was a printed character, and whether it was
  // when the sequence in progress began.
  bool after_text_ = false;
  bool printed_before_sequence_ = false;
};

}  // namespace tavolen::app::terminals
