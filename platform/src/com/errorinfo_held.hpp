// Whether any thread's error info slot holds an object: the dispatch calls
// clear the calling thread's slot before every member and need not reach
// the thread's slot while no thread holds one.
#ifndef COMRT_SRC_COM_ERRORINFO_HELD_HPP
#define COMRT_SRC_COM_ERRORINFO_HELD_HPP

#include <atomic>

namespace comrt::detail {

// The slots holding an object, over all threads. A thread's own stores
// come before its own later loads, so a thread whose slot holds one never
// reads zero.
extern std::atomic<long> error_infos_held;

inline bool AnyErrorInfoHeld() noexcept {
  return error_infos_held.load(std::memory_order_relaxed) != 0;
}

}  // namespace comrt::detail

#endif
