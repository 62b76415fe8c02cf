#pragma once

// A tab's title as its page's script changes it after load. Headless
// Chromium reports such a change late or not at all, so every document of a
// tab runs a small watcher that calls a private binding with
// `document.title` whenever the <title> changes; the binding's payload is
// the title, page-controlled display text and nothing more.

#include <cstddef>
#include <string>

namespace tavolen::app::chromium {

// The binding's name ("Runtime.addBinding").
inline constexpr const char* kTitleBinding = "__tavolenTitleChanged";

// The most UTF-16 code units of a title that are kept.
inline constexpr std::size_t kMaxTitleUnits = 1024;

// The watcher ("Page.addScriptToEvaluateOnNewDocument"): in the top frame
// only, once per document, it reports the title when it differs from the
// last it reported.
const std::string& title_watch_script();

// `title` (UTF-8) cut to at most `kMaxTitleUnits` UTF-16 code units, never
// inside a character.
std::string bounded_title(std::string title);

}  // namespace tavolen::app::chromium
