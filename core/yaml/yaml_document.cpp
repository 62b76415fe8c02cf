/*
 * Loads YAML text in two passes and reads the resulting nodes into typed fields. The first pass
 * runs the parser with a handler that records only positions, so the number of documents and
 * faults in later ones are known before a node tree is built. The value readers work on a node and
 * often also on the source text, because a null node does not keep how it was spelled. The record
 * reader matches mapping keys against a field table and passes each value to that field's
 * callback.
 */
#include "core/yaml/yaml_document.h"

#include <yaml-cpp/eventhandler.h>

#include <algorithm>
#include <sstream>

#include "base/try.h"

namespace tavolen::core::yaml {
namespace {

constexpr std::string_view kNullTag = "tag:yaml.org,2002:null";

std::unexpected<YamlError> document_type_error(const YAML::Node& node, std::string_view expected) {
  return std::unexpected(
      YamlError::at("invalid type: " + yaml_kind_name(node) + ", expected " + std::string(expected),
                    node.Mark()));
}

// Notes where each document and its root node start, and nothing else.
class DocumentMarks final : public YAML::EventHandler {
 public:
  std::optional<YAML::Mark> document;
  std::optional<YAML::Mark> root;

  void OnDocumentStart(const YAML::Mark& mark) override {
    document = mark;
    // Without this reset the second document would keep the first one's root, since note_root
    // never overwrites a mark.
    root.reset();
  }
  void OnDocumentEnd() override {}
  void OnNull(const YAML::Mark& mark, YAML::anchor_t) override { note_root(mark); }
  void OnAlias(const YAML::Mark& mark, YAML::anchor_t) override { note_root(mark); }
  void OnScalar(const YAML::Mark& mark, const std::string&, YAML::anchor_t,
                const std::string&) override {
    note_root(mark);
  }
  void OnSequenceStart(const YAML::Mark& mark, const std::string&, YAML::anchor_t,
                       YAML::EmitterStyle::value) override {
    note_root(mark);
  }
  void OnSequenceEnd() override {}
  void OnMapStart(const YAML::Mark& mark, const std::string&, YAML::anchor_t,
                  YAML::EmitterStyle::value) override {
    note_root(mark);
  }
  void OnMapEnd() override {}

 private:
  void note_root(const YAML::Mark& mark) {
    // A collection's start event comes before those of its children, so the first mark is the
    // root's and nested ones are ignored.
    if (!root) root = mark;
  }
};

bool same_place(const YAML::Mark& a, const YAML::Mark& b) { return a.pos == b.pos; }

// Reads the whole text for its documents without building them, so that a
// fault in any of them is found, and returns where the second one's root is.
// The reader can get stuck on a flow indicator outside a flow collection (a
// lone ","), reporting an empty document at the same place again and again;
// that is a fault of the text, never an endless list of documents.
std::expected<std::optional<YAML::Mark>, YamlError> scan_documents(const std::string& text,
                                                                   std::size_t& count) {
  std::istringstream input(text);
  YAML::Parser parser(input);
  std::optional<YAML::Mark> second_root;
  std::optional<YAML::Mark> previous_start;
  DocumentMarks marks;
  count = 0;
  while (parser.HandleNextDocument(marks)) {
    // For "," the parser reports a second document at the offset of the first; stopping here is
    // what ends the loop.
    if (previous_start && marks.document && same_place(*previous_start, *marks.document)) {
      return std::unexpected(
          YamlError::at("the YAML reader cannot read past this point", *marks.document));
    }
    previous_start = marks.document;
    if (++count == 2) second_root = marks.root.value_or(marks.document.value_or(YAML::Mark()));
  }
  return second_root;
}

// The documents of the text: none, or exactly one.
std::expected<std::optional<YAML::Node>, YamlError> load_at_most_one_document(
    std::string_view text) {
  const std::string whole(text);
  try {
    std::size_t count = 0;
    // Parser exceptions thrown during the scan are caught below as well, so both passes report
    // faults in the same form.
    const std::optional<YAML::Mark> second_root = TRY(scan_documents(whole, count));
    if (count == 0) return std::nullopt;
    if (second_root) {
      return std::unexpected(
          YamlError::at("the text holds more than one YAML document", *second_root));
    }
    // Load builds only the first document, so without the scan further ones would be dropped
    // silently.
    return YAML::Load(whole);
  } catch (const YAML::Exception& error) {
    // `msg` is the bare wording, while what() already includes the position, which to_string would
    // then show twice. This handler must stay before the std::exception one, its base class.
    return std::unexpected(YamlError::at(error.msg, error.mark));
  } catch (const std::exception& error) {
    return std::unexpected(YamlError{error.what(), std::nullopt, std::nullopt});
  }
}

}  // namespace

std::expected<YAML::Node, YamlError> load_single_document(std::string_view text) {
  std::optional<YAML::Node> document = TRY(load_at_most_one_document(text));
  if (!document) {
    return std::unexpected(
        YamlError{"end of stream: the text holds no YAML document", std::nullopt, std::nullopt});
  }
  return *document;
}

std::expected<YAML::Node, YamlError> load_single_document_or_empty(std::string_view text) {
  std::optional<YAML::Node> document = TRY(load_at_most_one_document(text));
  // A default node is null and has no position, so null_written_form starts at offset 0, finds no
  // null word there and the root counts as empty.
  return document.value_or(YAML::Node());
}

std::string_view null_written_form(const YAML::Node& node, std::string_view source) {
  // The reader keeps no text for a null, but its mark points at where the
  // value starts; skip an anchor or tag written before it.
  std::size_t position =
      std::min(static_cast<std::size_t>(std::max(node.Mark().pos, 0)), source.size());
  // Each round skips one anchor or tag and the blanks after it: "&a !!null ~" moves from "&" to
  // "!" to "~". Text that ends right after one of them is an empty value.
  while (position < source.size() && (source[position] == '&' || source[position] == '!')) {
    position = source.find_first_of(" \t\r\n", position);
    if (position == std::string_view::npos) return {};
    position = source.find_first_not_of(" \t", position);
    if (position == std::string_view::npos) return {};
  }
  const std::string_view rest = source.substr(position);
  for (const std::string_view word : {"~", "null", "Null", "NULL"}) {
    if (!rest.starts_with(word)) continue;
    const std::string_view after = rest.substr(word.size());
    // The word must end here: "null, b" matches, while "nullable" does not.
    if (after.empty() || std::string_view(" \t\r\n#,]}").find(after.front()) != after.npos) {
      return word;
    }
  }
  return {};
}

bool is_empty_plain_value(const YAML::Node& node, std::string_view source) {
  return node.IsNull() && null_written_form(node, source).empty();
}

bool is_yaml_null(const YAML::Node& node) {
  // A scalar carrying the null tag is not IsNull, so the tag has to be compared too.
  return node.IsNull() || (node.IsScalar() && node.Tag() == kNullTag);
}

std::string yaml_kind_name(const YAML::Node& node) {
  // Tested before the scalar case, because a scalar tagged as null would otherwise be named a
  // string.
  if (is_yaml_null(node)) return "null";
  if (node.IsScalar()) return "string \"" + node.Scalar() + "\"";
  if (node.IsSequence()) return "sequence";
  if (node.IsMap()) return "map";
  return "nothing";
}

std::expected<std::string, YamlError> read_yaml_text(const YAML::Node& node,
                                                     std::string_view source) {
  // Asks IsNull rather than is_yaml_null, so a scalar tagged as null still gives its own text.
  if (node.IsNull()) return std::string(null_written_form(node, source));
  if (!node.IsScalar()) return document_type_error(node, "a string");
  return node.Scalar();
}

std::expected<std::optional<std::string>, YamlError> read_yaml_optional_text(
    const YAML::Node& node) {
  if (is_yaml_null(node)) return std::nullopt;
  if (!node.IsScalar()) return document_type_error(node, "a string");
  return node.Scalar();
}

std::expected<std::optional<std::vector<std::string>>, YamlError> read_yaml_optional_text_list(
    const YAML::Node& node, std::string_view source) {
  if (is_yaml_null(node)) return std::nullopt;
  if (!node.IsSequence()) return document_type_error(node, "a sequence");
  std::vector<std::string> items;
  // A null item is kept as text, so [a, ~] gives "a" and "~". The first item that is a collection
  // ends the read with its error.
  for (const YAML::Node& item : node) items.push_back(TRY(read_yaml_text(item, source)));
  return items;
}

std::expected<void, YamlError> read_yaml_record(const YAML::Node& root,
                                                std::span<const YamlField> fields,
                                                std::string_view source) {
  // An empty root skips the loop below but still reaches the check for required fields.
  if (!is_empty_plain_value(root, source) && !root.IsMap())
    return document_type_error(root, "a mapping");
  std::vector<bool> filled(fields.size(), false);
  if (root.IsMap()) {
    for (const auto& entry : root) {
      const YAML::Node& key = entry.first;
      // A null key ("~" or empty) is read as its text, which names no field.
      if (key.IsNull()) continue;
      // A collection used as a key fails the whole record, even though unknown scalar keys are
      // skipped.
      if (!key.IsScalar()) return document_type_error(key, "a field name");
      const std::string& name = key.Scalar();
      const auto field = std::ranges::find_if(fields, [&](const YamlField& candidate) {
        return std::ranges::find(candidate.keys, name) != candidate.keys.end();
      });
      if (field == fields.end()) continue;
      const auto index = static_cast<std::size_t>(field - fields.begin());
      // Tracked by field and not by key, so two different aliases of one field in the same mapping
      // are also a duplicate. The error shows the field's own name at the position of the second
      // key.
      if (filled[index]) {
        return std::unexpected(
            YamlError::at("duplicate field `" + std::string(field->name) + "`", key.Mark()));
      }
      filled[index] = true;
      // Targets filled by earlier entries keep their new values when this fails, so callers should
      // not use them after an error.
      TRY(field->read(entry.second));
    }
  }
  // Runs after the whole mapping is read, so a bad value or duplicate is reported before a missing
  // field. An absent key has no position to give.
  for (std::size_t i = 0; i < fields.size(); ++i) {
    if (fields[i].required && !filled[i]) {
      return std::unexpected(YamlError{"missing field `" + std::string(fields[i].name) + "`",
                                       std::nullopt, std::nullopt});
    }
  }
  return {};
}

}  // namespace tavolen::core::yaml
