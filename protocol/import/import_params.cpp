#include "protocol/import/import_params.h"

#include <string>

#include "base/white_space.h"

namespace tavolen::protocol {
namespace {

template <class Params>
std::expected<Params, std::string> checked_auth(const Params& params, std::string_view service) {
  Params trimmed{std::string(base::trim_white_space(params.client_id)),
                 std::string(base::trim_white_space(params.client_secret))};
  if (trimmed.client_id.empty()) {
    return std::unexpected("missing " + std::string(service) + " OAuth client id");
  }
  if (trimmed.client_secret.empty()) {
    return std::unexpected("missing " + std::string(service) + " OAuth client secret");
  }
  return trimmed;
}

}  // namespace

bool from_json(const jsonrpc::Value& value, GoogleAuthParams& out, jsonrpc::Path path) {
  jsonrpc::ObjectMapper o(value, path, "GoogleAuthParams", 2);
  return o && o.map("clientId", out.client_id) && o.map("clientSecret", out.client_secret) &&
         o.done();
}

bool from_json(const jsonrpc::Value& value, NotionAuthParams& out, jsonrpc::Path path) {
  jsonrpc::ObjectMapper o(value, path, "NotionAuthParams", 2);
  return o && o.map("clientId", out.client_id) && o.map("clientSecret", out.client_secret) &&
         o.done();
}

bool from_json(const jsonrpc::Value& value, GoogleDriveSelection& out, jsonrpc::Path path) {
  jsonrpc::ObjectMapper o(value, path, "GoogleDriveSelection", 3);
  return o && o.map("id", out.id) && o.map("name", out.name) && o.map("mimeType", out.mime_type) &&
         o.done();
}

bool from_json(const jsonrpc::Value& value, NotionPageSelection& out, jsonrpc::Path path) {
  jsonrpc::ObjectMapper o(value, path, "NotionPageSelection", 2);
  return o && o.map("id", out.id) && o.map("title", out.title) && o.done();
}

std::expected<GoogleAuthParams, std::string> checked_google_auth(const GoogleAuthParams& params) {
  return checked_auth(params, "Google");
}

std::expected<NotionAuthParams, std::string> checked_notion_auth(const NotionAuthParams& params) {
  return checked_auth(params, "Notion");
}

}  // namespace tavolen::protocol
