// An allocator for tests that fails on purpose: while armed on a thread, it
// counts that thread's allocations (operator new of every form) and
// refuses the Nth and every one after it, as a process out of memory would. Other threads
// and unarmed stretches allocate as usual. Linking FailingAllocator.cpp
// into a test program replaces its global operator new and delete.
#ifndef CORVANTA_TESTS_FAILINGALLOCATOR_H
#define CORVANTA_TESTS_FAILINGALLOCATOR_H

namespace failing_allocator {

// Counts from 1 again; from the failAt-th allocation on each one fails
// (failAt 0: none fails, the allocations are only counted); with once, the
// failAt-th alone fails, as after a passing shortage.
void Arm(long failAt, bool once = false);
// Stops counting and failing; answers the allocations counted since Arm,
// refused ones included.
long Disarm();
// How many allocations were refused since Arm.
long Refused();

// While it lives, the thread's allocations are neither counted nor refused
// (a check of the road's results between its calls); no effect unarmed.
class Paused {
 public:
  Paused();
  ~Paused();
  Paused(const Paused&) = delete;
  Paused& operator=(const Paused&) = delete;

 private:
  bool was_;
};

// Allocations made by the code of a loaded library whose file name holds
// `library` ("libQt6") are neither counted nor refused on this thread, for
// a road through a library that cannot take a refusal: its code built
// without exception handling, which a bad_alloc crosses without running a
// cleanup. Null: none is spared (the default).
void Spare(const char* library);

// Disarms at the end of a scope, so that a failed assertion never runs
// armed.
struct Armed {
  explicit Armed(long failAt, bool once = false) { Arm(failAt, once); }
  ~Armed() { Disarm(); }
  Armed(const Armed&) = delete;
  Armed& operator=(const Armed&) = delete;
};

}  // namespace failing_allocator

#endif
