#pragma once

#include <cstddef>
#include <nlohmann/json.hpp>
#include <string>
#include <string_view>

#include "core/ui_layout/record_shape.h"
#include "core/ui_layout/snapshot.h"

namespace tavolen::core::ui_layout {

// Reads a snapshot from its text in document order, as a streaming reader
// would, so that the first fault in the text is the one reported, with the
// offset of the byte it was found at. It leans on the strict JSON reader
// for scalars and free values, and is given the text only up to `limit`:
// when the whole text has a syntax error, the reader stops just after it and
// the syntax error is reported unless a fault of the record came first.
class SnapshotTextReader {
 public:
  struct Failure {
    std::string message;
    std::size_t offset = 0;
    bool syntax = false;  // the text cannot be read here; the JSON reader says why
  };

  SnapshotTextReader(std::string_view text, std::size_t limit);

  // Reads one snapshot after optional white space; false with failure() set.
  bool read(Snapshot& out);
  const Failure& failure() const { return failure_; }

 private:
  template <class ReadField>
  bool read_record(const RecordShape& shape, ReadField read_field);
  template <class ReadField>
  bool read_object(const RecordShape& shape, ReadField& read_field);
  template <class ReadField>
  bool read_array(const RecordShape& shape, ReadField& read_field);

  bool read_layout(UiLayout& out);
  bool read_node(Node& out);
  bool read_children(std::vector<Node>& out);
  bool read_text(std::string& out);
  bool read_version(std::int64_t& out);
  bool read_millis(Uint128& out);

  // Reads the next whole value into `out`; `last` is the offset of its last byte.
  bool take_value(nlohmann::json& out, std::size_t& last);
  bool wrong_type(std::string_view expected);
  std::size_t value_end(std::size_t start) const;  // 0 when it does not end before the limit

  void skip_space();
  bool at_end() const { return pos_ >= limit_; }
  bool next_is(char c) const { return pos_ < limit_ && text_[pos_] == c; }
  bool consume(char c);

  bool fail(std::string message, std::size_t offset);
  bool syntax();

  std::string_view text_;
  std::size_t limit_;
  std::size_t pos_ = 0;
  Failure failure_;
};

}  // namespace tavolen::core::ui_layout
