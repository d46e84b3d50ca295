// Replays stored inputs through the fuzz targets without libFuzzer, in the normal build: every
// target always compiles, and its seeds and kept crash inputs run as tests.
//   fuzz_replay TARGET PATH...   a folder stands for the regular files in it; a missing one for none
#include "fuzz/support/FuzzReplay.h"
#include "fuzz/support/HeapCheck.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include <QByteArray>

#include <malloc.h>

// The whole process's allocations are counted for the heap check: this program's malloc family
// hands on to the C library's own.
extern "C" {
void *__libc_malloc(size_t size);
void *__libc_calloc(size_t count, size_t size);
void *__libc_realloc(void *pointer, size_t size);
void *__libc_memalign(size_t alignment, size_t size);
void __libc_free(void *pointer);

static void *counted(void *pointer)
{
    if (pointer)
        heapcheck::allocated(malloc_usable_size(pointer));
    return pointer;
}

void *malloc(size_t size) noexcept
{
    return counted(__libc_malloc(size));
}

void *calloc(size_t count, size_t size) noexcept
{
    return counted(__libc_calloc(count, size));
}

void *realloc(void *old, size_t size) noexcept
{
    const size_t before = old ? malloc_usable_size(old) : 0;
    void *pointer = __libc_realloc(old, size);
    if (pointer || size == 0)
        heapcheck::released(before);
    return counted(pointer);
}

void *memalign(size_t alignment, size_t size) noexcept
{
    return counted(__libc_memalign(alignment, size));
}

void *aligned_alloc(size_t alignment, size_t size) noexcept
{
    return memalign(alignment, size);
}

int posix_memalign(void **result, size_t alignment, size_t size) noexcept
{
    void *pointer = memalign(alignment, size);
    if (!pointer)
        return 12; // ENOMEM
    *result = pointer;
    return 0;
}

void free(void *pointer) noexcept
{
    if (!pointer)
        return;
    heapcheck::released(malloc_usable_size(pointer));
    __libc_free(pointer);
}
}

namespace {

std::vector<std::string> inputsOf(const std::vector<std::string> &paths)
{
    namespace fs = std::filesystem;
    std::vector<std::string> inputs;
    for (const std::string &path : paths) {
        std::error_code error;
        if (fs::is_directory(path, error)) {
            std::vector<std::string> files;
            for (const fs::directory_entry &entry : fs::directory_iterator(path, error))
                if (entry.is_regular_file(error))
                    files.push_back(entry.path().string());
            std::sort(files.begin(), files.end());
            inputs.insert(inputs.end(), files.begin(), files.end());
        } else if (fs::is_regular_file(path, error)) {
            inputs.push_back(path);
        }
    }
    return inputs;
}

} // namespace

// Holds a buffer of the input's first byte times 16 MiB (Qt's and the standard library's
// allocations both), for the check of the heap check itself.
int holdSixteenMiBPerUnit(const uint8_t *data, size_t size)
{
    const std::size_t units = size > 0 ? data[0] : 0;
    QByteArray held(qsizetype(units * (std::size_t(8) << 20)), 'x');
    std::vector<char> more(units * (std::size_t(8) << 20), 'y');
    return held.size() + int(more.size()) > 0 ? 0 : 1;
}

// The heap check sees what a target holds: an input that holds past its bound is found, one that
// stays within it is not.
int checkTheHeapCheck()
{
    const uint8_t small[] = {1};
    const uint8_t large[] = {4};
    const long long withinBound = heapcheck::peakHeld(holdSixteenMiBPerUnit, small, sizeof small);
    const long long pastBound = heapcheck::peakHeld(holdSixteenMiBPerUnit, large, sizeof large);
    std::printf("held %lld and %lld bytes; %lld allowed\n", withinBound, pastBound, heapcheck::allowedFor(1));
    const bool ok = withinBound >= (16 << 20) && withinBound <= heapcheck::allowedFor(1) &&
                    pastBound > heapcheck::allowedFor(1);
    return ok ? 0 : 1;
}

int main(int argc, char **argv)
{
    if (argc == 2 && std::strcmp(argv[1], "--check-the-heap-check") == 0)
        return checkTheHeapCheck();
    if (argc < 2) {
        std::fprintf(stderr, "usage: %s TARGET PATH...\n", argv[0]);
        return 2;
    }
    const FuzzReplayTarget *target = kFuzzReplayTargets;
    while (target->name && std::strcmp(target->name, argv[1]) != 0)
        ++target;
    if (!target->name) {
        std::fprintf(stderr, "fuzz_replay: no target named %s\n", argv[1]);
        return 2;
    }
    const std::vector<std::string> inputs = inputsOf(std::vector<std::string>(argv + 2, argv + argc));
    if (inputs.empty()) {
        std::fprintf(stderr, "fuzz_replay %s: no inputs found\n", target->name);
        return 1;
    }
    if (target->initialize) {
        int initArgc = 1;
        char **initArgv = argv;
        target->initialize(&initArgc, &initArgv);
    }
    for (const std::string &path : inputs) {
        std::ifstream file(path, std::ios::binary);
        const std::vector<char> bytes((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
        std::printf("replaying %s (%zu bytes)\n", path.c_str(), bytes.size());
        std::fflush(stdout);
        heapcheck::runChecked(target->testOneInput, reinterpret_cast<const uint8_t *>(bytes.data()), bytes.size());
    }
    std::printf("fuzz_replay %s: %zu input(s), none failed\n", target->name, inputs.size());
    return 0;
}
