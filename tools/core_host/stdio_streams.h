#pragma once

#include <atomic>
#include <cstdint>
#include <memory>

#include "runtime/blocking_pool.h"
#include "transport/byte_stream.h"

namespace tavolen::tools {

// How far the host's output has come: frames written and flushed, and
// whether a write has failed (after which nothing more is written).
struct OutputProgress {
  std::atomic<std::uint64_t> frames_flushed{0};
  std::atomic<bool> failed{false};
};

// A file descriptor as a connection's readable stream. Every read is a plain
// blocking read on a thread of `pool`, so pipes, regular files and terminals
// all work (readiness polling refuses regular files).
std::unique_ptr<transport::ByteReader> fd_reader(int fd, runtime::BlockingPool& pool);

// A file descriptor as a connection's writable stream, written with blocking
// writes on a thread of `pool`; each flush marks one frame as out.
std::unique_ptr<transport::ByteWriter> fd_writer(int fd, runtime::BlockingPool& pool,
                                                 std::shared_ptr<OutputProgress> progress);

}  // namespace tavolen::tools
