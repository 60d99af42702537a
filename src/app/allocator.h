// How the programs' memory is taken from the system.
#pragma once

#ifdef __GLIBC__
#include <malloc.h>
#endif

namespace zdr {

// Called first thing in main, before anything is allocated.
inline void TuneAllocator() {
#ifdef __GLIBC__
  // The load makes and frees many large buffers. By default glibc maps each large one from
  // the system afresh and unmaps it when freed, so its pages are faulted in again every time.
  // Taken from the heap, they mostly reuse pages already in hand: the load takes about 5 %
  // less time, and the peak memory is what it was. (Keeping freed memory from going back to
  // the system as well saves about as much again, but it is then not reused by the outputs'
  // threads, and the dispatch file's peak grows by 15 MB.)
  mallopt(M_MMAP_THRESHOLD, 64 << 20);
#endif
}

}  // namespace zdr
