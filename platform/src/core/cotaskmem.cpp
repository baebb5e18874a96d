// Task memory: the allocator that callers and callees of an interface share.
#include <cstdlib>

#include "comrt/oleauto.h"

LPVOID CoTaskMemAlloc(SIZE_T cb) {
  // A zero-byte request still yields a distinct block, as callers free it.
  return std::malloc(cb ? cb : 1);
}

LPVOID CoTaskMemRealloc(LPVOID pv, SIZE_T cb) {
  if (!pv) return CoTaskMemAlloc(cb);
  if (cb == 0) {
    std::free(pv);
    return nullptr;
  }
  return std::realloc(pv, cb);
}

void CoTaskMemFree(LPVOID pv) { std::free(pv); }
