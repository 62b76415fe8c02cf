#include "app/terminals/output_filter.h"

#include <algorithm>
#include <charconv>
#include <limits>

namespace tavolen::app::terminals {

namespace {

constexpr unsigned char kBelByte = 0x07;
constexpr unsigned char kCanByte = 0x18;
constexpr unsigned char kSubByte = 0x1a;
constexpr unsigned char kEscByte = 0x1b;
constexpr unsigned char kDelByte = 0x7f;
// The lead byte of the UTF-8 encoded C1 controls U+0080 to U+009F.
constexpr unsigned char kC1Lead = 0xc2;
// Control sequences longer than this are garbage, dropped whole rather than
// kept without bound.
constexpr std::size_t kLongestKeptSequence = 256;
// The most parameters (and sub-parameters) a control sequence may have;
// one with more is dropped.
constexpr std::ptrdiff_t kMostParameters = 16;

// The length of the UTF-8 character that `lead` starts; 0 for a byte that
// starts none.
std::size_t utf8_length(unsigned char lead) {
  if (lead >= 0xc2 && lead <= 0xdf) return 2;
  if (lead >= 0xe0 && lead <= 0xef) return 3;
  if (lead >= 0xf0 && lead <= 0xf4) return 4;
  return 0;
}

constexpr std::string_view kReplacementCharacter = "\xef\xbf\xbd";

// How many bytes from `at` begin a well-formed UTF-8 character (the whole
// `length` when it is complete), stopping at the end of the bytes or at the
// first byte that does not belong (an overlong form, a surrogate, past
// U+10FFFF); 0 when the byte at `at` starts no character. libvterm must never
// see a broken sequence: it keeps an unfinished character across controls
// and may then put a C1 control on the screen with a width of -1.
std::size_t well_formed_bytes(std::string_view bytes, std::size_t at, std::size_t& length) {
  const auto lead = static_cast<unsigned char>(bytes[at]);
  length = utf8_length(lead);
  if (length == 0) return 0;
  unsigned char low = 0x80;
  unsigned char high = 0xbf;
  if (lead == 0xe0) low = 0xa0;
  if (lead == 0xed) high = 0x9f;
  if (lead == 0xf0) low = 0x90;
  if (lead == 0xf4) high = 0x8f;
  std::size_t n = 1;
  for (; n < length && at + n < bytes.size(); ++n) {
    const auto byte = static_cast<unsigned char>(bytes[at + n]);
    if (byte < (n == 1 ? low : 0x80) || byte > (n == 1 ? high : 0xbf)) break;
  }
  return n;
}
bool is_c1(unsigned char second) { return second >= 0x80 && second <= 0x9f; }
bool is_printed(unsigned char byte) { return byte >= 0x20 && byte != kDelByte; }

// The first parameter of a control sequence's parameter text, 1 when it is
// missing or 0, saturated at the largest int.
int first_count(std::string_view parameters) {
  const auto end = parameters.find_first_of(";:");
  parameters = parameters.substr(0, end);
  int count = 0;
  const auto [ptr, error] =
      std::from_chars(parameters.data(), parameters.data() + parameters.size(), count);
  if (error == std::errc::result_out_of_range) return std::numeric_limits<int>::max();
  if (error != std::errc() || ptr != parameters.data() + parameters.size()) return 1;
  return std::max(count, 1);
}

// The DEC private mode list with 47 (the alternate screen) read as 1047.
std::string with_alternate_screen_mode(std::string_view parameters) {
  std::string rewritten;
  for (;;) {
    const auto end = parameters.find(';');
    const std::string_view mode = parameters.substr(0, end);
    rewritten += mode == "47" ? "1047" : std::string(mode);
    if (end == std::string_view::npos) return rewritten;
    rewritten += ';';
    parameters.remove_prefix(end + 1);
  }
}

}  // namespace

void OutputFilter::feed(std::string_view bytes, FilteredOutput& out) {
  std::size_t i = 0;
  if (!partial_char_.empty()) {
    // The rest of the character the last read cut comes first.
    std::size_t length = 0;
    well_formed_bytes(partial_char_, 0, length);
    while (i < bytes.size() && partial_char_.size() < length) {
      partial_char_ += bytes[i];
      if (well_formed_bytes(partial_char_, 0, length) < partial_char_.size()) {
        partial_char_.pop_back();  // the byte does not belong; it comes next
        break;
      }
      ++i;
    }
    if (i == bytes.size() && partial_char_.size() < length) return;
    const std::string character = std::move(partial_char_);
    partial_char_.clear();
    on_character(character, out);
  }
  // Bytes from `run` to `i` pass through unchanged once something ends the
  // run; a run is a string's or printed text, never both.
  std::size_t run = i;
  bool run_in_string = state_ == State::string;
  const auto flush = [&](std::size_t end) {
    if (end > run) {
      const std::string_view passed = bytes.substr(run, end - run);
      run_in_string ? out.string_text(passed) : out.text(passed);
    }
    run = end;
  };
  const auto start_run = [&](std::size_t at) {
    run = at;
    run_in_string = state_ == State::string;
  };
  while (i < bytes.size()) {
    const auto byte = static_cast<unsigned char>(bytes[i]);
    if (state_ == State::ground && byte != kEscByte && byte < 0x80) {
      after_text_ = is_printed(byte) || (byte == kDelByte && after_text_);
      ++i;
      continue;
    }
    if (state_ == State::string && byte < 0x80 && byte != kEscByte) {
      ++i;
      if (byte == kBelByte || byte == kCanByte || byte == kSubByte) {
        flush(i);
        state_ = State::ground;
        start_run(i);
      }
      continue;
    }
    if (byte >= 0x80 && !(byte == kC1Lead && i + 1 < bytes.size() &&
                          is_c1(static_cast<unsigned char>(bytes[i + 1])))) {
      std::size_t length = 0;
      const std::size_t got = well_formed_bytes(bytes, i, length);
      if (got > 0 && got < length && i + got == bytes.size()) {
        flush(i);
        partial_char_.assign(bytes.substr(i));
        return;
      }
      if (state_ == State::ground || state_ == State::string) {
        if (state_ == State::ground) after_text_ = true;
        if (got > 0 && got == length) {
          i += got;
        } else {
          // A broken sequence reads as one replacement character.
          flush(i);
          state_ == State::string ? out.string_text(kReplacementCharacter)
                                  : out.text(kReplacementCharacter);
          i += std::max<std::size_t>(got, 1);
          start_run(i);
        }
        continue;
      }
      // Not part of any control sequence: it ends the one in progress.
      abandon_sequence();
      continue;
    }
    flush(i);
    if (byte == kC1Lead) {
      on_c1(static_cast<unsigned char>(bytes[i + 1]), out);
      i += 2;
    } else {
      on_sequence_byte(byte, out);
      ++i;
    }
    start_run(i);
  }
  flush(bytes.size());
}

void OutputFilter::on_character(std::string_view character, FilteredOutput& out) {
  const auto lead = static_cast<unsigned char>(character[0]);
  if (character.size() == 2 && lead == kC1Lead && is_c1(static_cast<unsigned char>(character[1]))) {
    on_c1(static_cast<unsigned char>(character[1]), out);
    return;
  }
  if (state_ != State::ground && state_ != State::string) abandon_sequence();
  if (state_ == State::ground) after_text_ = true;
  std::size_t length = 0;
  const bool whole = well_formed_bytes(character, 0, length) == length;
  const std::string_view passed = whole ? character : kReplacementCharacter;
  state_ == State::string ? out.string_text(passed) : out.text(passed);
}

void OutputFilter::on_c1(unsigned char code, FilteredOutput& out) {
  start_escape();
  on_sequence_byte(static_cast<unsigned char>(code - 0x40), out);
}

void OutputFilter::start_escape() {
  state_ = State::escape;
  sequence_.assign(1, static_cast<char>(kEscByte));
  printed_before_sequence_ = after_text_;
  after_text_ = false;
}

void OutputFilter::abandon_sequence() {
  state_ = State::ground;
  sequence_.clear();
  after_text_ = false;
}

void OutputFilter::on_sequence_byte(unsigned char byte, FilteredOutput& out) {
  if (byte < 0x20) {
    // Controls inside a sequence take effect at once; ESC starts another
    // sequence, CAN and SUB end this one.
    if (byte == kEscByte) {
      start_escape();
      return;
    }
    if (byte == kCanByte || byte == kSubByte) abandon_sequence();
    const char control = static_cast<char>(byte);
    out.text(std::string_view(&control, 1));
    return;
  }
  if (byte == kDelByte) return;
  switch (state_) {
    case State::escape:
      on_escape_byte(byte, out);
      return;
    case State::csi:
      sequence_.push_back(static_cast<char>(byte));
      if (byte >= 0x40) {
        finish_csi(out);
      } else if (sequence_.size() > kLongestKeptSequence) {
        state_ = State::csi_discard;
        sequence_.clear();
      }
      return;
    case State::csi_discard:
      if (byte >= 0x40) abandon_sequence();
      return;
    case State::ground:
    case State::string:
      return;
  }
}

void OutputFilter::on_escape_byte(unsigned char byte, FilteredOutput& out) {
  sequence_.push_back(static_cast<char>(byte));
  if (byte < 0x30) {
    // An intermediate byte; a run of them is garbage past a few.
    if (sequence_.size() > kLongestKeptSequence) abandon_sequence();
    return;
  }
  const bool plain = sequence_.size() == 2;
  const bool opens_more =
      std::string_view("[]PX^_").find(static_cast<char>(byte)) != std::string_view::npos;
  if (plain && byte == '[') {
    state_ = State::csi;
    return;
  }
  if (!plain && opens_more) {
    // libvterm would open a control sequence or a string here despite the
    // intermediates before; for everyone else it is an escape that means
    // nothing. Dropped, so both agree.
    abandon_sequence();
    return;
  }
  out.text(sequence_);
  const bool test_pattern = sequence_ == "\x1b#8";
  sequence_.clear();
  // OSC, DCS, SOS, PM and APC open a string that runs to its terminator.
  state_ = plain && opens_more ? State::string : State::ground;
  if (test_pattern) out.aligned();
}

void OutputFilter::finish_csi(FilteredOutput& out) {
  const std::string_view body = std::string_view(sequence_).substr(2);
  const char final_byte = body.back();
  const std::string_view parameters = body.substr(0, body.size() - 1);
  const bool has_intermediates =
      std::any_of(parameters.begin(), parameters.end(), [](char c) { return c < 0x30; });
  const char leader = parameters.empty() ? '\0' : parameters.front();
  const bool private_mode = leader == '?' && !has_intermediates;
  state_ = State::ground;
  const auto separators = std::count_if(parameters.begin(), parameters.end(),
                                        [](char c) { return c == ';' || c == ':'; });
  if (separators >= kMostParameters) {
    // libvterm writes past its parameter array on more.
    abandon_sequence();
    return;
  }
  if (final_byte == 'b' && !has_intermediates && (leader < '<' || leader > '?')) {
    if (printed_before_sequence_) out.repeat(first_count(parameters));
    sequence_.clear();
    after_text_ = printed_before_sequence_;  // it may be repeated again
    return;
  }
  if (private_mode && (final_byte == 'h' || final_byte == 'l')) {
    sequence_ = "\x1b[?" + with_alternate_screen_mode(parameters.substr(1)) + final_byte;
  }
  out.text(sequence_);
  sequence_.clear();
  after_text_ = false;
}

}  // namespace tavolen::app::terminals
