// fuzz-library: tavolen_app_import
// A Notion search response, as the importer's page picker reads it: it
// never crashes, every page it lists has a title, a cursor is kept only
// with more to come, and each page's record writes as the picker's object.
// A Retry-After header, whatever it holds, waits between 1 and 30 seconds.
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>

#include "app/import/notion_pages.h"

namespace {

using namespace tavolen::app::import;

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view body(reinterpret_cast<const char*>(data), size);
  if (const auto page = parse_search_page(body)) {
    for (const auto& listed : page->pages) {
      if (listed.title.empty()) std::abort();
      nlohmann::json written;
      to_json(written, listed);
      if (!written.is_object() || written.size() != 5 || written["title"] != listed.title) {
        std::abort();
      }
      (void)is_notion_page_id(listed.id);
    }
    if (page->next_cursor) {
      const auto whole = nlohmann::json::parse(body, nullptr, false);
      if (whole.is_discarded() || !whole.is_object() || whole.value("has_more", false) != true) {
        std::abort();
      }
    }
  }
  for (const std::uint32_t attempt : {0u, 3u, 40u}) {
    const auto delay = retry_after_delay(std::string(body), attempt);
    if (delay < std::chrono::seconds(1) || delay > std::chrono::seconds(30)) std::abort();
  }
  return 0;
}
