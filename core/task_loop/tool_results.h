#pragma once

#include <cstdint>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/model_client/model_types.h"

namespace tavolen::core::task_loop {

// The text and images a tool's JSON result gives the model. Images come from
// the members "_image" (one) and "_images" (several); with images the text
// is the result's "text" when it has one, else the rest of the object, else
// "[image]". A value that is not an object is its compact JSON text.
std::pair<std::string, std::vector<model_client::ImageSource>> split_result(nlohmann::json value);

// Appends one image block per image, in order.
void extend_with_image_blocks(const std::vector<model_client::ImageSource>& images,
                              std::vector<model_client::ContentBlock>& content);

// A refused approval as the model reads it: the tool, the reason when there
// is one, the message and, for the file writers, the permission-gate note.
std::string declined_text(std::string_view tool_name, const std::optional<std::string>& reason,
                          std::string_view message);

// The note that a refused file writer (fs_write, apply_patch: the tools
// behind the file gate) is a gate and not a failure to retry with the other
// writer; empty for every other tool.
std::string write_gate_directive(std::string_view tool_name);

// Keeps a request small: only the newest image of any tool result stays, and
// beyond the four newest tool-result texts longer than 2000 characters each
// long text is cut to its first 800 characters and a notice.
void prune_context(std::vector<model_client::Message>& messages);

// The newest messages that fit the budget (text bytes / 4, rounded up, per
// message), after a notice of how many were left out. The cut never parts a
// tool call from its result: a retained result whose call was left out is
// left out too, and when the newest message answers calls of the message
// before it, that message is kept with it.
std::vector<model_client::Message> compact_history(
    const std::vector<model_client::Message>& messages, std::uint64_t budget);

}  // namespace tavolen::core::task_loop
