#pragma once

#include <expected>
#include <filesystem>
#include <variant>
#include <vector>

#include "core/error.h"
#include "core/rollout/read_rollout.h"
#include "core/rollout/rollout_item.h"
#include "runtime/oneshot.h"

namespace tavolen::core::rollout {

// What travels from a recorder's holders to its writer task, carried out
// strictly in the order the channel accepted it.
struct RolloutCommand {
  // Items to append, one line each, in list order.
  struct Items {
    std::vector<RolloutItem> items;
  };
  // Acknowledged once every command before it has been carried out.
  struct Flush {
    runtime::OneshotSender<std::monostate> ack;
  };
  // Reads the transcript at `path` back between two commands, so the read
  // never meets a line half written.
  struct ReadBack {
    std::filesystem::path path;
    runtime::OneshotSender<std::expected<RolloutContents, IoError>> reply;
  };

  // The conversation as the writer's history holds it (the transcript read
  // at `path` when the writer keeps none), between two commands.
  struct History {
    std::filesystem::path path;
    runtime::OneshotSender<std::expected<RolloutContents, IoError>> reply;
  };

  std::variant<Items, Flush, ReadBack, History> value;
};

}  // namespace tavolen::core::rollout
