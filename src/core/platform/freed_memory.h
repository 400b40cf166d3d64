// How the memory the application frees goes back to the system.
#pragma once

#include <cstddef>

// The reader and the clean-up allocate and free buffers of megabytes all the
// time (a drawn page is 3 to 20 MiB, a chart's bytes and a cleaned copy tens).
// glibc's allocator takes such a buffer from the heap of the thread that asks
// once it has freed one as large, and then keeps the freed space for the
// thread's next request: over a sitting the render thread's, the clean-up
// workers' and the user-interface thread's heaps each kept the most they ever
// held, a few hundred MiB resident that nothing used. From
// kOwnMappingBytes up every buffer is mapped on its own and unmapped when it
// is freed. Elsewhere (Windows) the system heap already gives back blocks of
// that size when they are freed, and this does nothing.
void mapLargeBuffersOnTheirOwn();

inline constexpr std::size_t kOwnMappingBytes = 256 * 1024;
