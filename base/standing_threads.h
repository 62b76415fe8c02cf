#pragma once

#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

namespace tavolen::base {

// Threads that stay once started, for short jobs that a caller hands out and
// waits for itself (run_together's helpers). A job is taken only by a thread
// that waits for one, or by a new thread while fewer than the limit run, so
// a caller never waits for a job that nobody will run: it does the work
// itself instead. Starting a thread per step cost about as much as the step.
class StandingThreads {
 public:
  explicit StandingThreads(std::size_t limit);
  ~StandingThreads();
  StandingThreads(const StandingThreads&) = delete;
  StandingThreads& operator=(const StandingThreads&) = delete;

  // Hands the job to a waiting thread, or to a new one while the limit
  // allows; false (the job dropped) when every thread is busy at the limit
  // or no thread can be started.
  bool try_run(std::move_only_function<void()> job);
  // How many threads have been started so far.
  std::size_t started();
  // How many of them wait for a job now.
  std::size_t idle();

 private:
  void work();

  const std::size_t limit_;
  std::mutex mutex_;
  std::condition_variable wake_;
  std::deque<std::move_only_function<void()>> jobs_;
  std::vector<std::thread> threads_;
  std::size_t waiting_ = 0;
  bool closing_ = false;
};

// The process's standing threads, made on first use, of up to
// max(8, hardware threads).
StandingThreads& standing_threads();

// Standing threads for steps that mostly wait for the device (file and
// directory flushes), made on first use, of up to 64: a flush costs no
// processor while it waits, and the more wait at once, the more share one
// journal commit. Kept apart from standing_threads, whose steps use the
// processor and are bounded by it.
StandingThreads& device_wait_threads();

}  // namespace tavolen::base
