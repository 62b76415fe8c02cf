/*
 * Renders the text of the small context fragments from the fields each was built with. A nullopt
 * result means there is nothing to show: blank text, an empty list, or a profile document that is
 * absent or unusable. Trimming happens before a heading is added, so a heading does not appear
 * over blank text. The environment text is the exception here, as it always renders.
 */
#include "core/context/fragments.h"

#include <fstream>
#include <sstream>

#include "base/truncate_chars.h"
#include "base/utf8.h"
#include "base/white_space.h"

namespace tavolen::core::context {

namespace {

// The names of the system this program was built for.
constexpr std::string_view kOsName =
#if defined(__linux__)
    "linux";
#elif defined(__APPLE__)
    "macos";
#else
    "unknown";
#endif

// Chosen by the preprocessor, so it names the architecture compiled for and is not looked up at
// run time.
constexpr std::string_view kArchName =
#if defined(__x86_64__)
    "x86_64";
#elif defined(__aarch64__)
    "aarch64";
#else
    "unknown";
#endif

// Newlines go only between lines, so the result has none at its end and an empty list gives "".
std::string joined(const std::vector<std::string>& lines) {
  std::string text;
  for (std::size_t i = 0; i < lines.size(); ++i) {
    if (i) text += "\n";
    text += lines[i];
  }
  return text;
}

std::optional<std::string> headed_if_not_blank(std::string_view heading, const std::string& text) {
  const std::string_view trimmed = base::trim_white_space(text);
  if (trimmed.empty()) return std::nullopt;
  return std::string(heading) + std::string(trimmed);
}

}  // namespace

// A path's native bytes need not be valid UTF-8, hence the lossy conversion of the directory.
std::optional<std::string> EnvironmentFragment::body() const {
  return "os: " + std::string(kOsName) + "\narch: " + std::string(kArchName) +
         "\ncwd: " + base::to_lossy_utf8(cwd_.native());
}

std::optional<std::string> CoreMemoryFragment::body() const {
  if (!path_) return std::nullopt;
  std::ifstream in(*path_, std::ios::binary);
  if (!in) return std::nullopt;
  std::ostringstream bytes;
  bytes << in.rdbuf();
  if (in.bad()) return std::nullopt;
  const std::string text = std::move(bytes).str();
  // One invalid byte sequence leaves out the whole document; nothing is repaired or cut.
  if (!base::is_valid_utf8(text)) return std::nullopt;
  const std::string_view trimmed = base::trim_white_space(text);
  if (trimmed.empty()) return std::nullopt;
  return std::string(trimmed);
}

std::optional<std::string> RecentEpisodicFragment::body() const {
  if (lines_.empty()) return std::nullopt;
  return joined(lines_);
}

std::optional<std::string> AgentRoleFragment::body() const {
  return headed_if_not_blank("your role for this task:\n", text_);
}

std::optional<std::string> NetworkRuleFragment::body() const {
  if (hosts_.empty()) return std::nullopt;
  return "always-allowed hosts:\n" + joined(hosts_);
}

std::optional<std::string> AvailableSkillsFragment::body() const {
  return headed_if_not_blank("available tools:\n", text_);
}

// A blank summary drops the page even when there are a title and facts.
std::optional<std::string> TopicPageFragment::body() const {
  const std::string_view summary = base::trim_white_space(summary_);
  if (summary.empty()) return std::nullopt;
  std::string page = "current topic — " + title_ + ":\n" + std::string(summary);
  if (!facts_.empty()) {
    page += "\nknown facts:";
    // The 3 counts "\n- ". At 5990 characters a fact of 6 gives 5999 and is kept, while one of 7
    // gives 6000 and ends the list.
    for (const auto& fact : facts_) {
      // The first fact that would bring the page to the limit ends the list.
      if (base::utf8_scalar_count(page) + 3 + base::utf8_scalar_count(fact) >= kTopicPageLimit) {
        break;
      }
      page += "\n- " + fact;
    }
  }
  // Added facts keep the page under the limit, so only a long title or summary can bring it here.
  if (base::utf8_scalar_count(page) > kTopicPageLimit) {
    page = std::string(base::first_chars(page, kTopicPageLimit));
  }
  return page;
}

}  // namespace tavolen::core::context
