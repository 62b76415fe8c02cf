#pragma once

#include <atomic>
#include <boost/asio/execution_context.hpp>
#include <memory>

namespace tavolen::runtime {

// Whether the owner of an execution context (a Runtime) has begun to destroy
// it. Its destruction waits for the counted threads that may still post to
// the context (see counted_thread.h); one that can end early reads this and
// does. Shared, so that a thread may read it whatever becomes of the context.
class RuntimeClosing final : public boost::asio::execution_context::service {
 public:
  using key_type = RuntimeClosing;
  static inline boost::asio::execution_context::id id;

  explicit RuntimeClosing(boost::asio::execution_context& context) : service(context) {}

  std::shared_ptr<const std::atomic<bool>> flag() const { return flag_; }
  void close() { flag_->store(true); }

 private:
  void shutdown() override {}

  std::shared_ptr<std::atomic<bool>> flag_ = std::make_shared<std::atomic<bool>>(false);
};

}  // namespace tavolen::runtime
