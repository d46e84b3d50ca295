#include "fuzz/support/HeapCheck.h"

#include <atomic>
#include <cstdio>
#include <cstdlib>

#if defined(__has_feature)
#if __has_feature(address_sanitizer)
#define ZP_FUZZ_SANITIZED 1
#endif
#endif
#if defined(__SANITIZE_ADDRESS__)
#define ZP_FUZZ_SANITIZED 1
#endif

#ifdef ZP_FUZZ_SANITIZED
#include <sanitizer/allocator_interface.h>
#endif

namespace heapcheck {

namespace {

std::atomic<long long> gLive{0};
std::atomic<long long> gPeak{0};

#ifdef ZP_FUZZ_SANITIZED
void onMalloc(const volatile void *, size_t size)
{
    allocated(size);
}

void onFree(const volatile void *pointer)
{
    // Called before the memory goes, so its size can still be asked.
    if (pointer)
        released(__sanitizer_get_allocated_size(const_cast<const void *>(pointer)));
}
#endif

} // namespace

void allocated(std::size_t bytes)
{
    const long long live = gLive.fetch_add((long long)bytes, std::memory_order_relaxed) + (long long)bytes;
    long long peak = gPeak.load(std::memory_order_relaxed);
    while (live > peak && !gPeak.compare_exchange_weak(peak, live, std::memory_order_relaxed)) {
    }
}

void released(std::size_t bytes)
{
    gLive.fetch_sub((long long)bytes, std::memory_order_relaxed);
}

void install()
{
#ifdef ZP_FUZZ_SANITIZED
    static const bool installed = [] {
        __sanitizer_install_malloc_and_free_hooks(onMalloc, onFree);
        return true;
    }();
    (void)installed;
#endif
}

long long peakHeld(int (*target)(const uint8_t *, size_t), const uint8_t *data, size_t size)
{
    install();
    const long long base = gLive.load();
    gPeak.store(base);
    target(data, size);
    return gPeak.load() - base;
}

int runChecked(int (*target)(const uint8_t *, size_t), const uint8_t *data, size_t size)
{
    const long long held = peakHeld(target, data, size);
    const long long allowed = allowedFor(size);
    if (held > allowed) {
        std::fprintf(stderr,
                     "==FUZZ CHECK FAILED== an input of %zu bytes held %lld bytes at once (at most %lld allowed)\n",
                     size, held, allowed);
        std::fflush(stderr);
        std::abort();
    }
    return 0;
}

} // namespace heapcheck
