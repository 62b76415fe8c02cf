#pragma once

#include <expected>
#include <string>
#include <string_view>

#include "base/error.h"
#include "jsonrpc/record_reader.h"

namespace tavolen::protocol {

// Arguments of the interface's import commands. Every member is a required
// string; an empty string reads (the commands refuse empty credentials).

// The caller's own OAuth client for Google Drive.
struct GoogleAuthParams {
  std::string client_id;
  std::string client_secret;
  friend bool operator==(const GoogleAuthParams&, const GoogleAuthParams&) = default;
};

// The caller's own OAuth client for Notion.
struct NotionAuthParams {
  std::string client_id;
  std::string client_secret;
  friend bool operator==(const NotionAuthParams&, const NotionAuthParams&) = default;
};

// One Drive file the user picked; the listing's other fields are ignored.
struct GoogleDriveSelection {
  std::string id;
  std::string name;
  std::string mime_type;
  friend bool operator==(const GoogleDriveSelection&, const GoogleDriveSelection&) = default;
};

// One Notion page the user picked.
struct NotionPageSelection {
  std::string id;
  std::string title;
  friend bool operator==(const NotionPageSelection&, const NotionPageSelection&) = default;
};

bool from_json(const jsonrpc::Value& value, GoogleAuthParams& out, jsonrpc::Path path);
bool from_json(const jsonrpc::Value& value, NotionAuthParams& out, jsonrpc::Path path);
bool from_json(const jsonrpc::Value& value, GoogleDriveSelection& out, jsonrpc::Path path);
bool from_json(const jsonrpc::Value& value, NotionPageSelection& out, jsonrpc::Path path);

// The client configuration with white space trimmed from both members, or
// the command's refusal: an empty client id first, then an empty secret.
std::expected<GoogleAuthParams, base::Error> checked_google_auth(const GoogleAuthParams& params);
std::expected<NotionAuthParams, base::Error> checked_notion_auth(const NotionAuthParams& params);

}  // namespace tavolen::protocol
