#pragma once

#include <curl/curl.h>

#include <cstddef>

namespace tavolen::core::http::curl {

// libcurl's entry points as the core calls them. libcurl is opened by the
// first call that needs it, not linked: with the dozens of libraries it
// brings (TLS, HTTP/2, IDN, Kerberos, LDAP, SSH, ...) it was most of the
// work of starting the core, which answers its first requests without any
// transfer. Opening it also runs curl_global_init, once.
//
// The table of the functions the core uses; a member is never null.
struct Api {
  decltype(&::curl_easy_init) easy_init;
  decltype(&::curl_easy_cleanup) easy_cleanup;
  decltype(&::curl_easy_setopt) easy_setopt;
  decltype(&::curl_easy_getinfo) easy_getinfo;
  decltype(&::curl_easy_header) easy_header;
  decltype(&::curl_easy_strerror) easy_strerror;
  decltype(&::curl_slist_append) slist_append;
  decltype(&::curl_slist_free_all) slist_free_all;
  decltype(&::curl_url) url;
  decltype(&::curl_url_set) url_set;
  decltype(&::curl_url_get) url_get;
  decltype(&::curl_url_cleanup) url_cleanup;
  decltype(&::curl_url_strerror) url_strerror;
  decltype(&::curl_free) free;
  decltype(&::curl_multi_init) multi_init;
  decltype(&::curl_multi_add_handle) multi_add_handle;
  decltype(&::curl_multi_remove_handle) multi_remove_handle;
  decltype(&::curl_multi_perform) multi_perform;
  decltype(&::curl_multi_poll) multi_poll;
  decltype(&::curl_multi_info_read) multi_info_read;
  decltype(&::curl_multi_wakeup) multi_wakeup;
  decltype(&::curl_multi_cleanup) multi_cleanup;
};

// The entry points, libcurl opened on the first call; null when it could not
// be opened (tried once). Without the library every function below fails as
// libcurl fails for a missing handle: a creating one gives null, the others
// their error code (a bad handle) or nothing.
const Api* api();

CURL* easy_init();
void easy_cleanup(CURL* easy);
// The option's value is passed on as it was given, as to curl_easy_setopt.
template <class Value>
CURLcode easy_setopt(CURL* easy, CURLoption option, Value value) {
  const Api* entries = api();
  return entries ? entries->easy_setopt(easy, option, value) : CURLE_FAILED_INIT;
}
template <class Value>
CURLcode easy_getinfo(CURL* easy, CURLINFO info, Value* value) {
  const Api* entries = api();
  return entries ? entries->easy_getinfo(easy, info, value) : CURLE_FAILED_INIT;
}
CURLHcode easy_header(CURL* easy, const char* name, std::size_t index, unsigned int origin,
                      int request, curl_header** header);
const char* easy_strerror(CURLcode code);

curl_slist* slist_append(curl_slist* list, const char* text);
void slist_free_all(curl_slist* list);

CURLU* url();
CURLUcode url_set(CURLU* url, CURLUPart part, const char* text, unsigned int flags);
CURLUcode url_get(CURLU* url, CURLUPart part, char** text, unsigned int flags);
void url_cleanup(CURLU* url);
const char* url_strerror(CURLUcode code);
void free(void* text);

CURLM* multi_init();
CURLMcode multi_add_handle(CURLM* multi, CURL* easy);
CURLMcode multi_remove_handle(CURLM* multi, CURL* easy);
CURLMcode multi_perform(CURLM* multi, int* running);
CURLMcode multi_poll(CURLM* multi, curl_waitfd* extra, unsigned int extra_count, int timeout_ms,
                     int* ready);
CURLMsg* multi_info_read(CURLM* multi, int* queued);
CURLMcode multi_wakeup(CURLM* multi);
void multi_cleanup(CURLM* multi);

}  // namespace tavolen::core::http::curl
