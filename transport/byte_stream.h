#pragma once

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/error.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/asio/write.hpp>
#include <cstddef>
#include <expected>
#include <memory>
#include <span>

#include "base/error.h"
#include "runtime/duplex_pipe.h"
#include "runtime/executor.h"

namespace tavolen::transport {

// The readable stream of a connection.
class ByteReader {
 public:
  virtual ~ByteReader() = default;
  // Up to out.size() bytes; 0 at the end of the stream.
  virtual runtime::Awaitable<std::expected<std::size_t, base::IoError>> read_some(
      std::span<char> out) = 0;
};

// The writable stream of a connection.
class ByteWriter {
 public:
  virtual ~ByteWriter() = default;
  virtual runtime::Awaitable<std::expected<void, base::IoError>> write_all(
      std::span<const char> data) = 0;
  virtual runtime::Awaitable<std::expected<void, base::IoError>> flush() = 0;
  // Told after a successful flush how many whole frames it carried (the
  // connection writes every frame already queued in one go), and how many of
  // them answered a request (a response or an error, not a notification).
  virtual void frames_written(std::size_t /*frames*/, std::size_t /*replies*/) {}
};

// The read half of an in-memory duplex pipe as a connection's readable stream.
std::unique_ptr<ByteReader> pipe_reader(runtime::ReadHalf half);
// The write half of an in-memory duplex pipe as a connection's writable stream.
std::unique_ptr<ByteWriter> pipe_writer(runtime::WriteHalf half);

namespace detail {

template <class Stream>
runtime::Awaitable<std::expected<std::size_t, base::IoError>> read_some_from(Stream& stream,
                                                                             std::span<char> out) {
  auto [error, count] =
      co_await stream.async_read_some(boost::asio::buffer(out.data(), out.size()),
                                      boost::asio::as_tuple(boost::asio::use_awaitable));
  if (error == boost::asio::error::eof) co_return std::size_t{0};
  if (error) co_return std::unexpected(base::IoError::from(error));
  co_return count;
}

template <class Stream>
runtime::Awaitable<std::expected<void, base::IoError>> write_all_to(Stream& stream,
                                                                    std::span<const char> data) {
  auto [error, count] =
      co_await boost::asio::async_write(stream, boost::asio::buffer(data.data(), data.size()),
                                        boost::asio::as_tuple(boost::asio::use_awaitable));
  if (error) co_return std::unexpected(base::IoError::from(error));
  if (count < data.size()) co_return std::unexpected(base::IoError::write_zero());
  co_return std::expected<void, base::IoError>{};
}

inline runtime::Awaitable<std::expected<void, base::IoError>> nothing_to_flush() {
  co_return std::expected<void, base::IoError>{};
}

}  // namespace detail

// An Asio stream (a socket, a POSIX stream descriptor for standard input or
// output, ...) as a connection's readable stream.
template <class Stream>
class AsioStreamReader final : public ByteReader {
 public:
  explicit AsioStreamReader(Stream stream) : stream_(std::move(stream)) {}
  runtime::Awaitable<std::expected<std::size_t, base::IoError>> read_some(
      std::span<char> out) override {
    return detail::read_some_from(stream_, out);
  }

 private:
  Stream stream_;
};

// An Asio stream as a connection's writable stream. Writes go straight to the
// stream, so flushing has nothing to do.
template <class Stream>
class AsioStreamWriter final : public ByteWriter {
 public:
  explicit AsioStreamWriter(Stream stream) : stream_(std::move(stream)) {}
  runtime::Awaitable<std::expected<void, base::IoError>> write_all(
      std::span<const char> data) override {
    return detail::write_all_to(stream_, data);
  }
  runtime::Awaitable<std::expected<void, base::IoError>> flush() override {
    return detail::nothing_to_flush();
  }

 private:
  Stream stream_;
};

}  // namespace tavolen::transport
