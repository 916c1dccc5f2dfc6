/*
 * Hands the padding constant to glibc's allocator; other C libraries get an empty function.
 */
#include "HeapTuning.h"

#if defined(__GLIBC__)
#include <malloc.h>
#endif

void HeapTuning::keepTopPadding()
{
#if defined(__GLIBC__)
    mallopt(M_TOP_PAD, int(keptTopPadding));
#endif
}
