/*
 * Loads libcurl on first use and forwards calls to it through one shared table of function
 * pointers. Each wrapper asks api() for the table, which opens the library, binds the names and
 * runs the global set-up the first time and afterwards returns the same result. When there is no
 * table, the wrappers return libcurl's own kinds of failure, so callers need one error path and no
 * separate test for the library.
 */
#include "core/http/curl_library.h"

#include <optional>

#include "base/shared_library.h"

namespace tavolen::core::http::curl {
namespace {

// The name the runtime package installs libcurl under (its soname).
constexpr const char* kLibraryName = "libcurl.so.4";

// Binds the table and, once it is whole, runs libcurl's global set-up: opening
// the library is the one place that happens, once.
bool bind_and_initialise(const base::SharedLibrary& library, Api& entries) {
  // The chain ends at the first name that cannot be bound, leaving the later members unset. A
  // function added to Api must be added here as well.
  const bool bound = library.bind(entries.easy_init, "curl_easy_init") &&
                     library.bind(entries.easy_cleanup, "curl_easy_cleanup") &&
                     library.bind(entries.easy_setopt, "curl_easy_setopt") &&
                     library.bind(entries.easy_getinfo, "curl_easy_getinfo") &&
                     library.bind(entries.easy_header, "curl_easy_header") &&
                     library.bind(entries.easy_strerror, "curl_easy_strerror") &&
                     library.bind(entries.slist_append, "curl_slist_append") &&
                     library.bind(entries.slist_free_all, "curl_slist_free_all") &&
                     library.bind(entries.url, "curl_url") &&
                     library.bind(entries.url_set, "curl_url_set") &&
                     library.bind(entries.url_get, "curl_url_get") &&
                     library.bind(entries.url_cleanup, "curl_url_cleanup") &&
                     library.bind(entries.url_strerror, "curl_url_strerror") &&
                     library.bind(entries.free, "curl_free") &&
                     library.bind(entries.multi_init, "curl_multi_init") &&
                     library.bind(entries.multi_add_handle, "curl_multi_add_handle") &&
                     library.bind(entries.multi_remove_handle, "curl_multi_remove_handle") &&
                     library.bind(entries.multi_perform, "curl_multi_perform") &&
                     library.bind(entries.multi_poll, "curl_multi_poll") &&
                     library.bind(entries.multi_info_read, "curl_multi_info_read") &&
                     library.bind(entries.multi_wakeup, "curl_multi_wakeup") &&
                     library.bind(entries.multi_cleanup, "curl_multi_cleanup");
  // Returns before the global set-up, so libcurl is not initialised for a table that will not be
  // used.
  if (!bound) return false;
  decltype(&::curl_global_init) global_init = nullptr;
  // Kept in a local, not in the table, because nothing else calls it. Neither its absence nor its
  // result fails the binding; curl_easy_init does the set-up itself if it has not been done.
  if (library.bind(global_init, "curl_global_init")) global_init(CURL_GLOBAL_DEFAULT);
  return true;
}

std::optional<Api> open_library() {
  return base::open_entry_table<Api>(kLibraryName, "HTTP unavailable", bind_and_initialise);
}

// Stands in for libcurl's messages in the two strerror functions, so their callers still get a
// text to print.
constexpr const char* kUnavailable = "libcurl could not be loaded";

}  // namespace

const Api* api() {
  // A function-local static: opened once, whichever thread asks first, and
  // the others wait for it.
  static const std::optional<Api> entries = open_library();
  // The table lives in the static, so the pointer stays the same between calls and callers do not
  // own it.
  return entries ? &*entries : nullptr;
}

CURL* easy_init() {
  const Api* entries = api();
  return entries ? entries->easy_init() : nullptr;
}

// Without the library no handle can have been created through easy_init, so there is nothing to
// release.
void easy_cleanup(CURL* easy) {
  if (const Api* entries = api()) entries->easy_cleanup(easy);
}

// On the fallback path `*header` is not written; callers must look at the code before reading it.
CURLHcode easy_header(CURL* easy, const char* name, std::size_t index, unsigned int origin,
                      int request, curl_header** header) {
  const Api* entries = api();
  return entries ? entries->easy_header(easy, name, index, origin, request, header)
                 : CURLHE_BAD_ARGUMENT;
}

// Without the table the code is ignored: whatever its value, the cause is the missing library.
const char* easy_strerror(CURLcode code) {
  const Api* entries = api();
  return entries ? entries->easy_strerror(code) : kUnavailable;
}

// Null means failure and does not free `list`. A caller should keep the old pointer until the
// result is known, or the earlier entries are lost.
curl_slist* slist_append(curl_slist* list, const char* text) {
  const Api* entries = api();
  return entries ? entries->slist_append(list, text) : nullptr;
}

void slist_free_all(curl_slist* list) {
  if (const Api* entries = api()) entries->slist_free_all(list);
}

CURLU* url() {
  const Api* entries = api();
  return entries ? entries->url() : nullptr;
}

CURLUcode url_set(CURLU* url, CURLUPart part, const char* text, unsigned int flags) {
  const Api* entries = api();
  return entries ? entries->url_set(url, part, text, flags) : CURLUE_BAD_HANDLE;
}

// `*text` is left alone when the library is missing. On success the string belongs to the caller,
// who releases it with free() from this namespace.
CURLUcode url_get(CURLU* url, CURLUPart part, char** text, unsigned int flags) {
  const Api* entries = api();
  return entries ? entries->url_get(url, part, text, flags) : CURLUE_BAD_HANDLE;
}

void url_cleanup(CURLU* url) {
  if (const Api* entries = api()) entries->url_cleanup(url);
}

const char* url_strerror(CURLUcode code) {
  const Api* entries = api();
  return entries ? entries->url_strerror(code) : kUnavailable;
}

// For strings libcurl allocated. Inside this namespace an unqualified free() finds this function
// and not the C library's.
void free(void* text) {
  if (const Api* entries = api()) entries->free(text);
}

CURLM* multi_init() {
  const Api* entries = api();
  return entries ? entries->multi_init() : nullptr;
}

CURLMcode multi_add_handle(CURLM* multi, CURL* easy) {
  const Api* entries = api();
  return entries ? entries->multi_add_handle(multi, easy) : CURLM_BAD_HANDLE;
}

CURLMcode multi_remove_handle(CURLM* multi, CURL* easy) {
  const Api* entries = api();
  return entries ? entries->multi_remove_handle(multi, easy) : CURLM_BAD_HANDLE;
}

// `*running` is not written on the fallback path, so a loop that tests only the count would go on
// with its old value.
CURLMcode multi_perform(CURLM* multi, int* running) {
  const Api* entries = api();
  return entries ? entries->multi_perform(multi, running) : CURLM_BAD_HANDLE;
}

// With no table this returns at once instead of waiting up to `timeout_ms`; a loop that ignores
// the code would spin.
CURLMcode multi_poll(CURLM* multi, curl_waitfd* extra, unsigned int extra_count, int timeout_ms,
                     int* ready) {
  const Api* entries = api();
  return entries ? entries->multi_poll(multi, extra, extra_count, timeout_ms, ready)
                 : CURLM_BAD_HANDLE;
}

// Null is also libcurl's normal answer when no message is left, so this result alone does not tell
// a missing library from an empty queue. `*queued` is set only by libcurl.
CURLMsg* multi_info_read(CURLM* multi, int* queued) {
  const Api* entries = api();
  return entries ? entries->multi_info_read(multi, queued) : nullptr;
}

// libcurl allows this call from another thread while one waits in multi_poll. Reaching the table
// is thread-safe too, since the static in api() is initialised under the language's own lock.
CURLMcode multi_wakeup(CURLM* multi) {
  const Api* entries = api();
  return entries ? entries->multi_wakeup(multi) : CURLM_BAD_HANDLE;
}

void multi_cleanup(CURLM* multi) {
  if (const Api* entries = api()) entries->multi_cleanup(multi);
}

}  // namespace tavolen::core::http::curl
