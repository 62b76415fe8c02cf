#include "app/chromium/title_watch.h"

namespace tavolen::app::chromium {

namespace {

// The length of the UTF-8 sequence led by `lead`; 1 for a stray byte, so a
// malformed title is still cut somewhere.
std::size_t title_sequence_length(unsigned char lead) {
  if (lead >= 0xF0 && lead <= 0xF4) return 4;
  if (lead >= 0xE0 && lead <= 0xEF) return 3;
  if (lead >= 0xC2 && lead <= 0xDF) return 2;
  return 1;
}

std::string make_script() {
  const std::string binding = kTitleBinding;
  // The watcher observes the head (and a <title> outside it) for changes of
  // the title's text; it reads the title again only then.
  return "(() => {\n"
         "  if (window !== window.top) return;\n"
         "  const report = window." +
         binding +
         ";\n"
         "  if (typeof report !== 'function' || report.watching) return;\n"
         "  report.watching = true;\n"
         "  let last;\n"
         "  const check = () => {\n"
         "    const title = document.title;\n"
         "    if (title !== last) { last = title; report(title); }\n"
         "  };\n"
         "  const observer = new MutationObserver(check);\n"
         "  const watch = () => {\n"
         "    for (const node of [document.head, document.querySelector('title')]) {\n"
         "      if (node) observer.observe(node, {childList: true, subtree: true, "
         "characterData: true});\n"
         "    }\n"
         "    check();\n"
         "  };\n"
         "  if (document.readyState === 'loading') {\n"
         "    document.addEventListener('DOMContentLoaded', watch, {once: true});\n"
         "  } else {\n"
         "    watch();\n"
         "  }\n"
         "})();\n";
}

}  // namespace

const std::string& title_watch_script() {
  static const std::string script = make_script();
  return script;
}

std::string bounded_title(std::string title) {
  std::size_t units = 0;
  std::size_t at = 0;
  while (at < title.size()) {
    const std::size_t length = title_sequence_length(static_cast<unsigned char>(title[at]));
    // Beyond the Basic Multilingual Plane: a surrogate pair.
    const std::size_t needed = length == 4 ? 2 : 1;
    if (units + needed > kMaxTitleUnits || at + length > title.size()) break;
    units += needed;
    at += length;
  }
  title.resize(at);
  return title;
}

}  // namespace tavolen::app::chromium
