/*
 * Finds out whether libvterm combines a code point by printing it after a letter and watching the
 * glyph callback. One probe serves the whole process behind a mutex and remembers each answer, so
 * a code point is put to the terminal only once.
 */
#include "app/terminals/emulator_marks.h"

#include <vterm.h>

#include <bitset>
#include <memory>
#include <mutex>
#include <string>

#include "base/utf8.h"

namespace tavolen::app::terminals {

namespace {

// One past the last code point, U+10FFFF; it also sizes the two bit sets, 136 KiB each.
constexpr char32_t kCodePoints = 0x110000;

// A one-row libvterm that prints a letter and the code point in one write:
// a mark comes back in the letter's glyph.
class MarkProbe {
 public:
  MarkProbe() : vt_(vterm_new(1, 8)) {
    vterm_set_utf8(vt_, 1);
    state_ = vterm_obtain_state(vt_);
    callbacks_.putglyph = on_glyph;
    // libvterm keeps both pointers, so the probe must stay at one address; this is one reason it
    // cannot be copied.
    vterm_state_set_callbacks(state_, &callbacks_, this);
    vterm_state_reset(state_, 1);
  }
  ~MarkProbe() { vterm_free(vt_); }
  MarkProbe(const MarkProbe&) = delete;
  MarkProbe& operator=(const MarkProbe&) = delete;

  bool joins(char32_t code_point) {
    // Controls and ASCII are answered without asking, and the upper limit keeps the unchecked bit
    // set index in range.
    if (code_point < 0xa0 || code_point >= kCodePoints) return false;
    if (const std::size_t i = code_point; known_[i]) return marks_[i];
    // The carriage return starts every question in the first column, whatever the last one
    // printed.
    std::string bytes = "\ra";
    base::append_utf8(bytes, code_point);
    asked_ = code_point;
    joined_ = false;
    vterm_input_write(vt_, bytes.data(), bytes.size());
    known_[code_point] = true;
    marks_[code_point] = joined_;
    return joined_;
  }

 private:
  static int on_glyph(VTermGlyphInfo* info, VTermPos, void* user) {
    auto& probe = *static_cast<MarkProbe*>(user);
    if (info->chars[0] == 'a' && info->chars[1] == probe.asked_) probe.joined_ = true;
    return 1;
  }

  VTerm* vt_;
  VTermState* state_ = nullptr;
  VTermStateCallbacks callbacks_{};
  char32_t asked_ = 0;
  bool joined_ = false;
  // What libvterm answered so far, a bit per code point.
  std::bitset<kCodePoints> known_;
  // Means something only where the same bit of known_ is set.
  std::bitset<kCodePoints> marks_;
};

}  // namespace

bool emulator_joins_mark(char32_t code_point) {
  static std::mutex lock;
  static std::unique_ptr<MarkProbe> probe;
  // Held over the query too, since asking changes the terminal and the remembered answers.
  const std::lock_guard held(lock);
  if (!probe) probe = std::make_unique<MarkProbe>();
  return probe->joins(code_point);
}

}  // namespace tavolen::app::terminals
