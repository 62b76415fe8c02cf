/*
 * Reads the arguments of the import commands and checks OAuth credentials. Reading and checking
 * are separate steps: from_json only fills the params, so blank credentials pass it, and a caller
 * must go through checked_google_auth or checked_notion_auth to have them refused. Both share one
 * template that differs only in the service named in the message.
 */
#include "protocol/import/import_params.h"

#include <string>

#include "base/white_space.h"

namespace tavolen::protocol {
namespace {

template <class Params>
std::expected<Params, base::Error> checked_auth(const Params& params, std::string_view service) {
  // Filled by position, so Params must declare the client id before the secret. The caller's
  // params stay unchanged; the trimmed copy is what is returned.
  Params trimmed{std::string(base::trim_white_space(params.client_id)),
                 std::string(base::trim_white_space(params.client_secret))};
  // Tested after trimming, so an id of only spaces counts as empty. With both members blank, the
  // id is the one reported, as in "missing Google OAuth client id".
  if (trimmed.client_id.empty()) {
    return std::unexpected(
        base::Error::invalid_params("missing " + std::string(service) + " OAuth client id"));
  }
  if (trimmed.client_secret.empty()) {
    return std::unexpected(
        base::Error::invalid_params("missing " + std::string(service) + " OAuth client secret"));
  }
  return trimmed;
}

}  // namespace

bool from_json(const jsonrpc::Value& value, GoogleAuthParams& out, jsonrpc::Path path) {
  jsonrpc::ObjectMapper o(value, path, "GoogleAuthParams");
  // The mapper itself is tested before a member is read, and done() is reached only once both
  // reads have succeeded. The other readers below keep the same order.
  return o && o.map("clientId", out.client_id) && o.map("clientSecret", out.client_secret) &&
         o.done();
}

bool from_json(const jsonrpc::Value& value, NotionAuthParams& out, jsonrpc::Path path) {
  jsonrpc::ObjectMapper o(value, path, "NotionAuthParams");
  return o && o.map("clientId", out.client_id) && o.map("clientSecret", out.client_secret) &&
         o.done();
}

bool from_json(const jsonrpc::Value& value, GoogleDriveSelection& out, jsonrpc::Path path) {
  jsonrpc::ObjectMapper o(value, path, "GoogleDriveSelection");
  return o && o.map("id", out.id) && o.map("name", out.name) && o.map("mimeType", out.mime_type) &&
         o.done();
}

bool from_json(const jsonrpc::Value& value, NotionPageSelection& out, jsonrpc::Path path) {
  jsonrpc::ObjectMapper o(value, path, "NotionPageSelection");
  return o && o.map("id", out.id) && o.map("title", out.title) && o.done();
}

std::expected<GoogleAuthParams, base::Error> checked_google_auth(const GoogleAuthParams& params) {
  return checked_auth(params, "Google");
}

std::expected<NotionAuthParams, base::Error> checked_notion_auth(const NotionAuthParams& params) {
  return checked_auth(params, "Notion");
}

}  // namespace tavolen::protocol
