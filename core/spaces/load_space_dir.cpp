/*
 * Builds a Space from the profile document in its folder and the time of last use kept in the
 * store. The document's frontmatter goes to the strict reader first; only if that refuses it are
 * the fields read singly through LenientProfile, which drops bad ones with a warning. A profile
 * without a usable name still fails. An unreadable document, missing frontmatter or a failed store
 * query is returned as an error, with no partial Space.
 */
#include <spdlog/spdlog.h>

#include "base/log.h"
#include "base/try.h"
#include "core/markdown.h"
#include "core/spaces/space_folder.h"
#include "core/spaces/spaces_manager.h"
#include "core/vault/text_file.h"
#include "core/yaml/yaml_value.h"

namespace tavolen::core::spaces {
namespace {

// The profile fields read one by one from a generic mapping, for profiles
// that the typed reader refuses (say, a field of the wrong type): a malformed
// field is dropped with a warning instead of failing the whole profile.
class LenientProfile {
 public:
  // Keeps a reference and a view, so the mapping and the slug must outlive this object.
  LenientProfile(const yaml::YamlMapping& mapping, std::string_view slug)
      : mapping_(mapping), slug_(slug) {}

  // The value of the first present key, when it is text.
  std::optional<std::string> text_field(std::initializer_list<std::string_view> keys) const {
    // A first key that is present decides alone, even when its value is null or not text: with
    // `title: ~` and `name: Work` the result is none, and `name` is not tried. A null is dropped
    // without a warning.
    const auto [key, value] = first_present(keys);
    if (!value || value->is_null()) return std::nullopt;
    if (const std::string* text = value->as_text()) return *text;
    warn(key, "expected a string");
    return std::nullopt;
  }

  // An absent status means active without a warning; a value other than the two words also gives
  // active, but is reported.
  SpaceStatus status_field() const {
    const auto [key, value] = first_present({"status"});
    if (!value) return SpaceStatus::Active;
    const std::string* text = value->as_text();
    if (text && *text == "archived") return SpaceStatus::Archived;
    if (!text || *text != "active") warn(key, "expected `active` or `archived`");
    return SpaceStatus::Active;
  }

  // Takes the list as a whole or not at all. In `[a, [b], c]` the loop stops at the second item
  // with one text collected, and 1 against 3 items shows the mismatch, so the result is none and
  // not a shortened list.
  std::optional<std::vector<std::string>> list_field(std::string_view key) const {
    const auto [found_key, value] = first_present({key});
    if (!value) return std::nullopt;
    const yaml::YamlSequence* items = value->as_sequence();
    std::vector<std::string> texts;
    // A value that is not a sequence gives no iterations here and is reported by the check after
    // the loop.
    for (const yaml::YamlValue& item : items ? *items : yaml::YamlSequence{}) {
      const std::string* text = item.as_text();
      if (!text) break;
      texts.push_back(*text);
    }
    if (!items || texts.size() != items->size()) {
      warn(found_key, "expected a sequence of strings");
      return std::nullopt;
    }
    return texts;
  }

 private:
  // The order of the keys is the order of preference. The returned pointer leads into the mapping
  // and is null when none of the keys is present.
  std::pair<std::string_view, const yaml::YamlValue*> first_present(
      std::initializer_list<std::string_view> keys) const {
    for (std::string_view key : keys) {
      if (const yaml::YamlValue* value = mapping_.find(key)) return {key, value};
    }
    return {{}, nullptr};
  }

  void warn(std::string_view key, std::string_view error) const {
    base::log().warn("space {}: ignoring malformed profile field `{}`: {}", slug_, key, error);
  }

  const yaml::YamlMapping& mapping_;
  std::string_view slug_;
};

std::expected<SpaceMeta, Error> read_profile_meta(const std::string& frontmatter,
                                                  std::string_view slug) {
  const auto parse_error = [slug](const yaml::YamlError& error) {
    return Error::internal("parse " + std::string(slug) + " frontmatter: " + error.to_string());
  };
  auto typed = SpaceMeta::from_yaml(frontmatter);
  if (typed) return std::move(*typed);

  const auto mapping = yaml::yaml_mapping_from_str(frontmatter);
  // A text that cannot be read even as a generic mapping leaves no fields to salvage, so this
  // second parse's error is returned.
  if (!mapping) return std::unexpected(parse_error(mapping.error()));
  const LenientProfile profile(*mapping, slug);
  SpaceMeta meta;
  const auto name = profile.text_field({"title", "name"});
  meta.goal = profile.text_field({"description", "goal"});
  meta.icon = profile.text_field({"icon"});
  meta.theme = profile.text_field({"theme"});
  meta.model = profile.text_field({"model"});
  meta.thinking = profile.text_field({"thinking"});
  meta.status = profile.status_field();
  meta.flavors = profile.list_field("flavors");
  // The strict reader's error is returned because it tells why the profile was refused. Checking
  // the name last lets the warnings for the other fields be logged first.
  if (!name) return std::unexpected(parse_error(typed.error()));
  meta.name = *name;
  return meta;
}

}  // namespace

std::expected<Space, Error> load_space_dir(const SpacesManager& manager,
                                           const std::filesystem::path& folder,
                                           std::string_view slug) {
  const std::string text = TRY(vault::read_text_file(space_profile_path(folder)));
  markdown::FrontmatterSplit split = markdown::split_frontmatter(text);
  if (!split.frontmatter) {
    return std::unexpected(Error::internal(std::string(slug) + ": missing frontmatter"));
  }
  SpaceMeta meta = TRY(read_profile_meta(*split.frontmatter, slug));
  const auto last_active_at = TRY(manager.store().select_space_last_active_at(slug));
  return Space{
      .last_active_at = last_active_at,
      .slug = std::string(slug),
      .name = std::move(meta.name),
      .goal = std::move(meta.goal),
      .status = meta.status,
      .icon = std::move(meta.icon),
      .theme = std::move(meta.theme),
      .flavors = std::move(meta.flavors),
      .model = std::move(meta.model),
      .thinking = std::move(meta.thinking),
      .body = std::move(split.body),
  };
}

}  // namespace tavolen::core::spaces
