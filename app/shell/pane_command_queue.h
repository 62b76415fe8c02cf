#pragma once

#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>

namespace tavolen::app {

// The one serial queue of the panes' commands from the core (terminal and
// browser alike): a thread of its own runs them one at a time in the order
// they were posted, so the notification pump hands a command over and reads
// on at once, while a shell starts or a shell is ended elsewhere. Commands
// still waiting when the queue goes are dropped (their calls time out in
// the core); the one running is finished first.
class PaneCommandQueue {
 public:
  PaneCommandQueue();
  ~PaneCommandQueue();
  PaneCommandQueue(const PaneCommandQueue&) = delete;
  PaneCommandQueue& operator=(const PaneCommandQueue&) = delete;

  void post(std::function<void()> command);

 private:
  void run();

  std::mutex mutex_;
  std::condition_variable wake_;
  std::deque<std::function<void()>> waiting_;
  bool stopping_ = false;
  std::thread worker_;
};

}  // namespace tavolen::app
