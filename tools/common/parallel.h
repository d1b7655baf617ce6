// Independent work items of the tool spread over threads, their results in
// a fixed order (the items' own), so that what the tool prints is the same
// for any number of threads.
#pragma once

#include <algorithm>
#include <atomic>
#include <cstddef>
#include <exception>
#include <mutex>
#include <optional>
#include <system_error>
#include <thread>
#include <type_traits>
#include <utility>
#include <vector>

namespace zelt_tool {

// One thread per core of the machine (at least one).
inline unsigned default_jobs() { return std::max(1u, std::thread::hardware_concurrency()); }

// Calls f(worker, i) for i = 0 .. n - 1 on up to `jobs` threads (the calling
// one among them) and returns the results in the order of i, whatever the
// threads' timing. `worker` is the state that make_worker() gave the thread
// running the item: each thread has its own (a library instance, say, which
// one thread at a time may use). jobs <= 1, or a thread that cannot be
// started, leaves the items to the threads that run. An exception thrown by
// an item stops the others from starting and is rethrown here.
template <class Make, class F>
auto ordered_map(size_t n, unsigned jobs, Make make_worker, F f) {
  using Worker = decltype(make_worker());
  using R = std::invoke_result_t<F &, Worker &, size_t>;
  std::vector<std::optional<R>> slots(n);
  std::atomic<size_t> next{0};
  std::exception_ptr failure;
  std::mutex failure_lock;
  auto run = [&] {
    try {
      Worker w = make_worker();
      for (size_t i; (i = next.fetch_add(1)) < n;) slots[i].emplace(f(w, i));
    } catch (...) {
      next.store(n);
      const std::lock_guard<std::mutex> g(failure_lock);
      if (!failure) failure = std::current_exception();
    }
  };
  std::vector<std::thread> helpers;
  const size_t wanted = std::min<size_t>(jobs, n);
  for (size_t k = 1; k < wanted; ++k) {
    try {
      helpers.emplace_back(run);
    } catch (const std::system_error &) {
      break;  // the threads started share the items
    }
  }
  run();
  for (std::thread &t : helpers) t.join();
  if (failure) std::rethrow_exception(failure);
  std::vector<R> out;
  out.reserve(n);
  for (std::optional<R> &s : slots) out.push_back(std::move(*s));
  return out;
}

}  // namespace zelt_tool
