#include "runtime/blocking_pool.h"

#include <algorithm>
#include <thread>

namespace tavolen::runtime {

BlockingPool::BlockingPool(std::size_t threads) : pool_(std::max<std::size_t>(1, threads)) {}

BlockingPool::~BlockingPool() { pool_.join(); }

BlockingPool& default_blocking_pool() {
  static BlockingPool pool(std::max<std::size_t>(4, std::thread::hardware_concurrency()));
  return pool;
}

}  // namespace tavolen::runtime
