// The glyphs the interface uses as icons, drawn in the real window with the
// page's own fonts: each must paint something of its own, not the box a
// font draws for a character it lacks (the fonts a plain Debian desktop
// has, plus the colour emoji font the setup installs).

#include <algorithm>
#include <string>
#include <vector>

#include "app/window_test/app_window.h"

namespace tavolen::app {
namespace {

// Where a glyph serves as an icon, and the glyph.
struct IconGlyph {
  const char* place;
  const char* glyph;
};

const std::vector<IconGlyph>& icon_glyphs() {
  static const std::vector<IconGlyph> glyphs{
      // The space icon picker and the space badges.
      {"space icon", "🏡"},
      {"space icon", "💼"},
      {"space icon", "✍️"},
      {"space icon", "📊"},
      {"space icon", "🎨"},
      {"space icon", "🚀"},
      {"space icon", "🛍️"},
      {"space icon", "🔬"},
      {"space icon", "🎓"},
      {"space icon", "🌱"},
      {"space without an icon", "◇"},
      // Files and folders.
      {"file, and a file without a preview", "📄"},
      {"folder", "📁"},
      {"audio file", "♫"},
      // The onboarding's import cards.
      {"import: the model", "✦"},
      {"import: cloud drive", "☁"},
      {"import: from the computer", "📁"},
      {"import: repository", "⎇"},
      {"import: documents", "▤"},
      // Callouts of a document.
      {"note callout", "📝"},
      {"tip callout", "💡"},
      {"warning callout", "⚠️"},
      {"danger callout", "🚨"},
      // The document's toolbar, blocks and tables.
      {"link", "🔗"},
      {"task", "☐"},
      {"done task", "☑"},
      {"table", "▦"},
      {"quote", "❝"},
      {"block handle", "⠿"},
      {"sort", "↕"},
      {"column options", "⚙"},
      {"sorted up", "▲"},
      {"sorted down", "▼"},
      // The title bar, the navigation and the tab strip.
      {"left sidebar", "◧"},
      {"right sidebar", "◨"},
      {"search", "⌕"},
      {"home", "⌂"},
      {"done", "✓"},
      {"browser tab", "◎"},
      {"split", "◫"},
      {"more", "⋯"},
      {"collapsed", "▸"},
      {"expanded", "▾"},
      {"reorder", "⇅"},
      {"restore", "↺"},
      {"reload", "↻"},
      {"back", "←"},
      {"forward", "→"},
      {"opens elsewhere", "↗"},
      {"warning", "⚠"},
      {"terminal", "⌨"},
      {"rename", "✎"},
      {"delete", "🗑"},
      {"status", "●"},
      {"not started", "○"},
      {"cursor", "▋"},
      // Keys in shortcut labels.
      {"key: command", "⌘"},
      {"key: control", "⌃"},
      {"key: option", "⌥"},
      {"key: shift", "⇧"},
      {"key: enter", "↵"},
      {"key: backspace", "⌫"},
      {"key: up", "↑"},
      {"key: down", "↓"},
  };
  return glyphs;
}

// Paints each text on a canvas in the page's font and compares it with what
// the same font paints for characters no font has: a private-use character
// and a noncharacter. Gives {"missingAlike": whether those two paint the
// same, "missingInk": whether they paint anything, "boxed": the glyphs that
// paint like them, "blank": those that paint nothing}.
constexpr const char* kPaintGlyphs = R"js(
  const glyphs = arguments[0];
  const family = getComputedStyle(document.body).fontFamily;
  const paint = (text) => {
    const canvas = document.createElement("canvas");
    canvas.width = 96;
    canvas.height = 96;
    const context = canvas.getContext("2d");
    context.font = "48px " + family;
    context.textBaseline = "top";
    context.fillStyle = "#000";
    context.fillText(text, 16, 16);
    return context.getImageData(0, 0, 96, 96).data;
  };
  const same = (a, b) => a.length === b.length && a.every((v, i) => v === b[i]);
  const inked = (data) => data.some((v, i) => i % 4 === 3 && v !== 0);
  const missing = paint("\uE000");
  const result = {
    missingAlike: same(missing, paint("\u{10FFFD}")),
    missingInk: inked(missing),
    boxed: [],
    blank: [],
  };
  for (const glyph of glyphs) {
    const data = paint(glyph);
    if (!inked(data)) result.blank.push(glyph);
    else if (same(data, missing)) result.boxed.push(glyph);
  }
  return result;
)js";

class IconGlyphsWindowTest : public AppWindowTest {
 protected:
  static void SetUpTestSuite() { start_app(); }
  static void TearDownTestSuite() { stop_app(); }
};

TEST_F(IconGlyphsWindowTest, EveryIconGlyphPaintsItselfNotTheMissingGlyphBox) {
  json glyphs = json::array();
  for (const auto& icon : icon_glyphs()) glyphs.push_back(icon.glyph);
  auto painted = session_->execute(kPaintGlyphs, json::array({glyphs}));
  ASSERT_TRUE(painted.has_value()) << painted.error();
  // The comparison means something only when a lacking font paints one box
  // for every character it lacks.
  ASSERT_EQ((*painted)["missingInk"], true) << painted->dump();
  ASSERT_EQ((*painted)["missingAlike"], true) << painted->dump();
  for (const auto& icon : icon_glyphs()) {
    SCOPED_TRACE(std::string(icon.place) + " " + icon.glyph);
    const auto listed = [&](const char* key) {
      const json& list = (*painted)[key];
      return std::find(list.begin(), list.end(), json(icon.glyph)) != list.end();
    };
    EXPECT_FALSE(listed("boxed")) << "paints the missing-glyph box";
    EXPECT_FALSE(listed("blank")) << "paints nothing";
  }
}

}  // namespace
}  // namespace tavolen::app
