/*
 * Fills the params records of the spaces, projects and export methods through the lenient mapper.
 * Each overload chains its `map` calls with &&, so the first failure ends the read, later members
 * keep their earlier values, and the order of the calls decides which error is reported.
 */
#include "protocol/places/place_params.h"

namespace tavolen::protocol {

using jsonrpc::LenientMapper;
using jsonrpc::Path;
using jsonrpc::Value;

bool from_json(const Value& value, SpacesCreateParams& out, Path path) {
  LenientMapper o(value, path);
  // `name` comes first because it is the one member here that is not optional.
  return o.map("name", out.name) && o.map("slug", out.slug) && o.map("goal", out.goal) &&
         o.map("path", out.path);
}

bool from_json(const Value& value, SpacesImportParams& out, Path path) {
  LenientMapper o(value, path);
  return o.map("path", out.path) && o.map("name", out.name);
}

// The delete, archive, restore and activate params are aliases of this record, so a member added
// here reaches all four methods.
bool from_json(const Value& value, SpaceSlugParams& out, Path path) {
  LenientMapper o(value, path);
  return o.map("slug", out.slug);
}

bool from_json(const Value& value, SpacesRenameParams& out, Path path) {
  LenientMapper o(value, path);
  return o.map("slug", out.slug) && o.map("name", out.name);
}

bool from_json(const Value& value, ProjectsListParams& out, Path path) {
  LenientMapper o(value, path);
  return o.map("space", out.space);
}

bool from_json(const Value& value, ProjectsCreateParams& out, Path path) {
  LenientMapper o(value, path);
  return o.map("space", out.space) && o.map("name", out.name);
}

// Serves four project methods through aliases; `space` is read before `slug`, so a problem with
// the space is reported first.
bool from_json(const Value& value, ProjectRefParams& out, Path path) {
  LenientMapper o(value, path);
  return o.map("space", out.space) && o.map("slug", out.slug);
}

bool from_json(const Value& value, ProjectsRenameParams& out, Path path) {
  LenientMapper o(value, path);
  return o.map("space", out.space) && o.map("slug", out.slug) && o.map("name", out.name);
}

bool from_json(const Value& value, ProjectsPromoteParams& out, Path path) {
  LenientMapper o(value, path);
  return o.map("space", out.space) && o.map("slug", out.slug) && o.map("paths", out.paths) &&
         o.map("dest", out.dest);
}

bool from_json(const Value& value, ExportCreateParams& out, Path path) {
  LenientMapper o(value, path);
  // `format` is stored as given and not compared with "archive" here.
  return o.map("vaultOnly", out.vault_only) && o.map("format", out.format) &&
         o.map("dest", out.dest);
}

}  // namespace tavolen::protocol
