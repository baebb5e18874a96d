// The failing allocator's operator new and delete.
#include "tests/FailingAllocator.h"

#include <cstdlib>
#include <new>

namespace {

// Plain data, so that reading it never allocates.
struct State {
  bool armed;
  long count;
  long failAt;
  long refused;
  bool once;
};
thread_local State state{false, 0, 0, 0, false};

// Whether the allocation being made is to fail.
bool Refuse() {
  if (!state.armed) return false;
  ++state.count;
  if (state.failAt <= 0 || state.count < state.failAt) return false;
  if (state.once && state.count > state.failAt) return false;
  ++state.refused;
  return true;
}

void* Allocate(std::size_t size) { return Refuse() ? nullptr : std::malloc(size ? size : 1); }

void* AllocateAligned(std::size_t size, std::align_val_t align) {
  if (Refuse()) return nullptr;
  void* p = nullptr;
  const std::size_t a = static_cast<std::size_t>(align);
  if (posix_memalign(&p, a < sizeof(void*) ? sizeof(void*) : a, size ? size : 1) != 0)
    return nullptr;
  return p;
}

}  // namespace

namespace failing_allocator {

void Arm(long failAt, bool once) { state = State{true, 0, failAt, 0, once}; }

long Disarm() {
  state.armed = false;
  return state.count;
}

long Refused() { return state.refused; }

}  // namespace failing_allocator

void* operator new(std::size_t size) {
  if (void* p = Allocate(size)) return p;
  throw std::bad_alloc();
}
void* operator new[](std::size_t size) {
  if (void* p = Allocate(size)) return p;
  throw std::bad_alloc();
}
void* operator new(std::size_t size, const std::nothrow_t&) noexcept { return Allocate(size); }
void* operator new[](std::size_t size, const std::nothrow_t&) noexcept { return Allocate(size); }
void* operator new(std::size_t size, std::align_val_t align) {
  if (void* p = AllocateAligned(size, align)) return p;
  throw std::bad_alloc();
}
void* operator new[](std::size_t size, std::align_val_t align) {
  if (void* p = AllocateAligned(size, align)) return p;
  throw std::bad_alloc();
}
void* operator new(std::size_t size, std::align_val_t align, const std::nothrow_t&) noexcept {
  return AllocateAligned(size, align);
}
void* operator new[](std::size_t size, std::align_val_t align, const std::nothrow_t&) noexcept {
  return AllocateAligned(size, align);
}
void operator delete(void* p) noexcept { std::free(p); }
void operator delete[](void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }
void operator delete[](void* p, std::size_t) noexcept { std::free(p); }
void operator delete(void* p, const std::nothrow_t&) noexcept { std::free(p); }
void operator delete[](void* p, const std::nothrow_t&) noexcept { std::free(p); }
void operator delete(void* p, std::align_val_t) noexcept { std::free(p); }
void operator delete[](void* p, std::align_val_t) noexcept { std::free(p); }
void operator delete(void* p, std::size_t, std::align_val_t) noexcept { std::free(p); }
void operator delete[](void* p, std::size_t, std::align_val_t) noexcept { std::free(p); }
void operator delete(void* p, std::align_val_t, const std::nothrow_t&) noexcept { std::free(p); }
void operator delete[](void* p, std::align_val_t, const std::nothrow_t&) noexcept { std::free(p); }
