/*
 * Turns reference-style Markdown images into inline ones in two passes over the document's lines.
 * The first pass collects the definitions under a normalized key and notes which lines they stand
 * on; the second rewrites the other lines and records the keys that resolved. The result is joined
 * only after that, because a definition line may go only once some image has taken its address.
 * Lines are views into the document and keep their newline, so text that is not rewritten passes
 * through byte for byte.
 */
#include "app/import/reference_images.h"

#include <map>
#include <optional>
#include <set>
#include <string_view>
#include <utility>
#include <vector>

#include "base/utf8.h"
#include "base/white_space.h"
#include "runtime/unicode_words.h"

namespace tavolen::app::import {

namespace {

using Definitions = std::map<std::string, std::string>;
using UsedKeys = std::set<std::string>;

struct Definition {
  std::string key;
  std::string address;
};

// Definitions and references both get their key here, so "[ C1 ]" and "[c1]" meet under "c1".
std::string key_of(std::string_view label) {
  return runtime::to_lower_unicode(base::trim_white_space(label));
}

// The text up to its first white space character.
std::string_view first_token(std::string_view text) {
  // Steps by whole code points, so white space of several bytes is recognized and no character is
  // cut.
  for (std::size_t offset = 0; offset < text.size();) {
    const auto step = base::utf8_decode_at(text, offset);
    if (step.code_point >= 0 && base::is_white_space(static_cast<char32_t>(step.code_point))) {
      return text.substr(0, offset);
    }
    offset += step.length;
  }
  return text;
}

bool is_inlinable_address(std::string_view address) {
  return address.starts_with("data:") || address.starts_with("http://") ||
         address.starts_with("https://");
}

// "[label]: address ..." with an address worth inlining.
std::optional<Definition> definition_of(std::string_view line) {
  const std::string_view text = base::trim_white_space(line);
  if (!text.starts_with('[')) return std::nullopt;
  const auto close = text.find(']', 1);
  if (close == std::string_view::npos) return std::nullopt;
  const std::string_view label = base::trim_white_space(text.substr(1, close - 1));
  // The colon must follow the bracket directly: in "[b]: x" the bracket closes at 2 and the colon
  // is at 3.
  if (label.empty() || close + 1 >= text.size() || text[close + 1] != ':') return std::nullopt;
  const std::string_view rest = base::trim_white_space(text.substr(close + 2));
  if (rest.empty()) return std::nullopt;
  std::string_view address = first_token(rest);
  if (address.starts_with('<')) {
    if (address.size() == 1) return std::nullopt;
    // A token that opens with "<" but does not end with ">" keeps its bracket and so fails the
    // scheme test below.
    if (address.ends_with('>')) address = address.substr(1, address.size() - 2);
  }
  if (!is_inlinable_address(address)) return std::nullopt;
  return Definition{key_of(label), std::string(address)};
}

// A reference-style image found at an offset: its key and where it ends.
struct Reference {
  std::string_view alt;
  std::string key;
  std::size_t end = 0;
};

// The reference image that starts at `start` (where the line reads "!["),
// or none when the text there is something else.
std::optional<Reference> reference_at(std::string_view line, std::size_t start) {
  const auto close = line.find(']', start + 2);
  if (close == std::string_view::npos) return std::nullopt;
  const std::string_view alt = line.substr(start + 2, close - start - 2);
  const std::size_t after = close + 1;
  if (after < line.size() && line[after] == '(') return std::nullopt;  // an inline image
  if (after < line.size() && line[after] == '[') {
    const auto label_close = line.find(']', after + 1);
    if (label_close == std::string_view::npos) return std::nullopt;
    const std::string_view label =
        base::trim_white_space(line.substr(after + 1, label_close - after - 1));
    // An empty second label, as in "![Logo][]", falls back to the alt text. For "![a][b]" at
    // offset 0 the label closes at 6, so the end is 7.
    return Reference{alt, key_of(label.empty() ? alt : label), label_close + 1};
  }
  return Reference{alt, key_of(alt), after};  // the shortcut form
}

std::string inline_reference_images_in_line(std::string_view line, const Definitions& definitions,
                                            UsedKeys& used) {
  std::string out;
  out.reserve(line.size());
  for (std::size_t i = 0; i < line.size();) {
    if (line.substr(i).starts_with("![")) {
      const auto reference = reference_at(line, i);
      // Without a reference the lookup is skipped, so the empty optional is not read.
      const auto found = reference ? definitions.find(reference->key) : definitions.end();
      if (reference && found != definitions.end()) {
        out.append("![").append(reference->alt).append("](").append(found->second).append(")");
        used.insert(found->first);
        i = reference->end;
        continue;
      }
    }
    // What does not resolve is copied one byte at a time, so the scan still finds a later image on
    // the same line.
    out.push_back(line[i]);
    ++i;
  }
  return out;
}

std::vector<std::string_view> lines_of(std::string_view text) {
  std::vector<std::string_view> lines;
  for (std::size_t start = 0; start < text.size();) {
    const auto newline = text.find('\n', start);
    // The newline belongs to its line: "a\nb" gives "a\n" and "b".
    const std::size_t end = newline == std::string_view::npos ? text.size() : newline + 1;
    lines.push_back(text.substr(start, end - start));
    start = end;
  }
  return lines;
}

}  // namespace

std::string inline_markdown_reference_images(std::string document) {
  if (!base::is_valid_utf8(document)) return document;
  const auto lines = lines_of(document);
  // Runs parallel to the lines; a filled slot marks a definition line.
  std::vector<std::optional<std::string>> definition_keys(lines.size());
  Definitions definitions;
  for (std::size_t i = 0; i < lines.size(); ++i) {
    if (auto definition = definition_of(lines[i])) {
      // The key is copied here before the next statement moves it away. emplace keeps the first
      // address of a repeated key, yet the later line is marked too and goes with it.
      definition_keys[i] = definition->key;
      definitions.emplace(std::move(definition->key), std::move(definition->address));
    }
  }
  if (definitions.empty()) return document;

  UsedKeys used;
  std::vector<std::string> rewritten;
  rewritten.reserve(lines.size());
  for (std::size_t i = 0; i < lines.size(); ++i) {
    // Definition lines are not searched for images, so nothing inside one can count as a use.
    rewritten.push_back(definition_keys[i]
                            ? std::string(lines[i])
                            : inline_reference_images_in_line(lines[i], definitions, used));
  }
  if (used.empty()) return document;

  std::string out;
  out.reserve(document.size());
  for (std::size_t i = 0; i < lines.size(); ++i) {
    const auto& key = definition_keys[i];
    if (key && used.contains(*key)) continue;
    out += rewritten[i];
  }
  return out;
}

}  // namespace tavolen::app::import
