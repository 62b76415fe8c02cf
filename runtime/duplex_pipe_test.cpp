/*
 * Checks the byte pipe under load, when full, and as its ends close in different ways. Small
 * coroutine helpers read until a count of 0 or write and then shut down, so a transfer ends only
 * if end of stream gets through. One test drives an `io_context` by hand to observe a writer while
 * it is parked; the others use a `Runtime`, with `block_on` for single steps.
 */
#include "runtime/duplex_pipe.h"

#include <gtest/gtest.h>

#include <boost/asio/io_context.hpp>
#include <string>
#include <vector>

#include "runtime/runtime.h"
#include "runtime/task.h"

namespace tavolen::runtime {
namespace {

Awaitable<std::string> read_to_end(ReadHalf reader) {
  std::string all;
  // An odd size that doesn't divide the 1024-byte ring used below, so that reads can straddle its
  // wrap point.
  std::vector<char> chunk(777);
  for (;;) {
    std::size_t count = co_await reader.read_some(chunk);
    if (count == 0) break;
    all.append(chunk.data(), count);
  }
  co_return all;
}

// `write_all` takes only a span, so the string is passed by value and lives in this coroutine's
// frame until the write is done.
Awaitable<bool> write_then_shut(WriteHalf writer, std::string data) {
  bool ok = co_await writer.write_all(data);
  writer.shutdown_write();
  co_return ok;
}

std::string pattern(std::size_t size) {
  std::string text(size, '\0');
  // Steps of 7 through 26 letters give a, h, o, v, c and so on, repeating only after 26 bytes, so
  // bytes misplaced within a run show up.
  for (std::size_t i = 0; i < size; ++i) text[i] = static_cast<char>('a' + (i * 7) % 26);
  return text;
}

TEST(DuplexPipe, CarriesMoreThanItsBufferBothWaysAtOnce) {
  Runtime runtime(4);
  auto [left, right] = duplex_pipe(runtime.executor(), 1024);
  auto [left_read, left_write] = std::move(left).split();
  auto [right_read, right_write] = std::move(right).split();
  auto to_right = pattern(300'000);
  auto to_left = pattern(200'001);

  // Both payloads far exceed the buffer, so no writer can finish until its reader runs; all four
  // tasks must progress together.
  auto write_left = spawn(runtime.executor(), write_then_shut(left_write, to_right));
  auto write_right = spawn(runtime.executor(), write_then_shut(right_write, to_left));
  auto read_right = spawn(runtime.executor(), read_to_end(right_read));
  auto read_left = spawn(runtime.executor(), read_to_end(left_read));

  EXPECT_EQ(runtime.block_on(read_right.join()), to_right);
  EXPECT_EQ(runtime.block_on(read_left.join()), to_left);
  EXPECT_TRUE(runtime.block_on(write_left.join()).value_or(false));
  EXPECT_TRUE(runtime.block_on(write_right.join()).value_or(false));
}

TEST(DuplexPipe, WriterWaitsWhileTheBufferIsFull) {
  boost::asio::io_context io;
  auto [left, right] = duplex_pipe(io.get_executor(), 4);
  auto [left_read, left_write] = std::move(left).split();
  const std::string data = "abcdef";
  auto writer = spawn(io.get_executor(), left_write.write_all(data));
  // `poll` runs what is ready without blocking: four of the six bytes fit, and the writer parks
  // with two left.
  io.poll();
  EXPECT_FALSE(writer.is_finished());

  auto reader = spawn(io.get_executor(), read_to_end(std::move(right).split().first));
  // `restart` lets the context run again in case the last poll left it stopped.
  io.restart();
  io.poll();
  EXPECT_TRUE(writer.is_finished());
  EXPECT_FALSE(reader.is_finished());  // no end of stream yet: the left end lives
  // The reader would wait on for an end that doesn't come, so it is aborted and given one more
  // poll to finish.
  reader.abort();
  io.restart();
  io.poll();
}

TEST(DuplexPipe, DroppedPeerGivesEndOfStreamAfterBufferedBytesAndFailsWrites) {
  Runtime runtime(2);
  auto [left, right] = duplex_pipe(runtime.executor(), 64);
  EXPECT_TRUE(runtime.block_on(right.write_all(std::string("tail"))));
  { auto gone = std::move(right); }
  auto [left_read, left_write] = std::move(left).split();
  EXPECT_EQ(runtime.block_on(read_to_end(left_read)), "tail");
  // Dropping the right end also closed the reading side of this direction, so the write fails
  // rather than filling the free buffer.
  EXPECT_FALSE(runtime.block_on(left_write.write_all(std::string("x"))));
}

TEST(DuplexPipe, SplitEndClosesOnlyWhenBothHalvesAreGone) {
  Runtime runtime(2);
  auto [left, right] = duplex_pipe(runtime.executor(), 64);
  auto [left_read, left_write] = std::move(left).split();
  { auto gone = std::move(left_read); }
  // The write half still holds the end: the right side can still write.
  EXPECT_TRUE(runtime.block_on(right.write_all(std::string("ok"))));
  { auto gone = std::move(left_write); }
  EXPECT_FALSE(runtime.block_on(right.write_all(std::string("no"))));
  std::vector<char> buffer(8);
  // The left end closed without writing anything, so the first read already returns 0.
  EXPECT_EQ(runtime.block_on(right.read_some(buffer)), 0u);
}

TEST(DuplexPipe, ShutdownWriteEndsTheStreamButKeepsTheOtherDirection) {
  Runtime runtime(2);
  auto [left, right] = duplex_pipe(runtime.executor(), 64);
  EXPECT_TRUE(runtime.block_on(left.write_all(std::string("hi"))));
  left.shutdown_write();
  auto [right_read, right_write] = std::move(right).split();
  EXPECT_EQ(runtime.block_on(read_to_end(right_read)), "hi");
  EXPECT_TRUE(runtime.block_on(right_write.write_all(std::string("back"))));
  std::vector<char> buffer(8);
  // Only left's outgoing direction was shut; the four bytes of "back" still arrive on the other
  // one.
  EXPECT_EQ(runtime.block_on(left.read_some(buffer)), 4u);
}

}  // namespace
}  // namespace tavolen::runtime
