#include "core/platform/freed_memory.h"

#if defined(__GLIBC__)
#include <malloc.h>
#endif

void mapLargeBuffersOnTheirOwn()
{
#if defined(__GLIBC__)
    // A fixed threshold also stops glibc from raising it each time a mapped
    // buffer is freed, which is what moved page-sized buffers into the heaps.
    mallopt(M_MMAP_THRESHOLD, int(kOwnMappingBytes));
#endif
}
