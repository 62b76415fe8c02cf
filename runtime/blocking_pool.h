#pragma once

#include <boost/asio/associated_executor.hpp>
#include <boost/asio/async_result.hpp>
#include <boost/asio/execution/outstanding_work.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/prefer.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <exception>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>
#include <type_traits>
#include <utility>
#include <vector>

#include "runtime/blocking_jobs.h"
#include "runtime/executor.h"

namespace tavolen::runtime {

// Threads for work that blocks (file I/O, SQLite, libcurl), so that it never
// holds up the runtime's worker threads. A thread is started when a job finds
// every thread busy, up to `threads`; until then none is: most processes
// (the headless core answering its first request, a short command) need one
// or two, and starting all of them was a tenth of the core's start.
// Dropping the pool waits for every job, queued ones too, to finish.
class BlockingPool {
 public:
  explicit BlockingPool(std::size_t threads);
  ~BlockingPool();
  BlockingPool(const BlockingPool&) = delete;
  BlockingPool& operator=(const BlockingPool&) = delete;

  // How many threads the pool has started so far.
  std::size_t started_threads();
  // How many of them wait for a job. A thread that has just run a job counts
  // as idle only once it waits again: a job queued in between starts a
  // thread of its own (up to the limit).
  std::size_t idle_threads();

  // Runs `f` on a pool thread; the awaiting coroutine resumes on its own
  // executor with f's result. An exception thrown by `f` is rethrown to the
  // awaiting coroutine. Once started, `f` runs to its end even when the
  // awaiting task is aborted meanwhile.
  // (Callers name the lambda first, by the co_await rule of
  // runtime/executor.h: `auto work = [&] {...}; co_await pool.run(std::move(work));`.)
  template <class F>
  Awaitable<std::invoke_result_t<F>> run(F f) {
    using Result = std::invoke_result_t<F>;
    namespace asio = boost::asio;
    if constexpr (std::is_void_v<Result>) {
      auto done = asio::async_initiate<const asio::use_awaitable_t<>, void(std::exception_ptr)>(
          [this, f = std::move(f)](auto handler) mutable {
            auto home = asio::prefer(asio::get_associated_executor(handler),
                                     asio::execution::outstanding_work.tracked);
            auto job = [f = std::move(f), handler = std::move(handler), home]() mutable {
              std::exception_ptr failure;
              try {
                f();
              } catch (...) {
                failure = std::current_exception();
              }
              post_home(std::move(home), [handler = std::move(handler), failure]() mutable {
                std::move(handler)(failure);
              });
            };
            this->post_job(home, std::move(job));
          },
          asio::use_awaitable);
      co_await std::move(done);
    } else {
      auto done = asio::async_initiate<const asio::use_awaitable_t<>,
                                       void(std::exception_ptr, std::optional<Result>)>(
          [this, f = std::move(f)](auto handler) mutable {
            auto home = asio::prefer(asio::get_associated_executor(handler),
                                     asio::execution::outstanding_work.tracked);
            auto job = [f = std::move(f), handler = std::move(handler), home]() mutable {
              std::exception_ptr failure;
              std::optional<Result> result;
              try {
                result.emplace(f());
              } catch (...) {
                failure = std::current_exception();
              }
              post_home(std::move(home), [handler = std::move(handler), failure,
                                          result = std::move(result)]() mutable {
                std::move(handler)(failure, std::move(result));
              });
            };
            this->post_job(home, std::move(job));
          },
          asio::use_awaitable);
      auto result = co_await std::move(done);
      // use_awaitable rethrows a failure, so a result that arrives is engaged.
      // NOLINTNEXTLINE(bugprone-unchecked-optional-access): engaged unless f threw
      co_return std::move(*result);
    }
  }

 private:
  // Runs the job on a pool thread, counted among the jobs of its home
  // context from now until the job, with every executor it copied, is gone:
  // the runtime waits for that count before its context is destroyed, since
  // the awaiting task may be aborted, and the runtime dropped, while the job
  // still runs.
  template <class Job>
  void post_job(const Executor& home, Job job) {
    namespace asio = boost::asio;
    auto jobs =
        asio::use_service<BlockingJobs>(asio::query(home, asio::execution::context)).count();
    jobs->started();
    submit([job = std::make_unique<Job>(std::move(job)), jobs]() mutable {
      (*job)();
      job.reset();
      jobs->finished();
    });
  }

  // Queues the job, starting a thread for it when no idle thread will take it.
  void submit(std::move_only_function<void()> job);
  // A pool thread: runs queued jobs until the pool closes and none is left.
  void work();

  // Posts the completion to the awaiting coroutine's executor. The executor
  // that keeps its context's work counted travels inside the completion: a
  // copy left behind on the pool thread could outlive the context.
  // The completion waits until this pool thread has left post() and dropped
  // its copy of the executor (perhaps the last hold on a strand of the
  // context): once it has run, the awaiting side may destroy the runtime, and
  // post() may still be waking one of the runtime's threads.
  template <class Completion>
  static void post_home(Executor home, Completion completion) {
    namespace asio = boost::asio;
    auto posting = std::make_shared<std::mutex>();
    std::unique_lock still_posting(*posting);
    auto target = asio::prefer(home, asio::execution::outstanding_work.untracked);
    asio::post(target,
               [completion = std::move(completion), work = std::move(home), posting]() mutable {
                 { std::lock_guard posted(*posting); }
                 completion();
               });
  }

  const std::size_t limit_;
  std::mutex mutex_;
  std::condition_variable wake_;
  std::deque<std::move_only_function<void()>> queue_;
  std::vector<std::thread> threads_;
  // Threads waiting for a job.
  std::size_t idle_ = 0;
  bool closing_ = false;
};

// The process-wide pool, made on first use, of up to max(4, hardware threads) threads.
BlockingPool& default_blocking_pool();

}  // namespace tavolen::runtime
