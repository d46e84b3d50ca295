#pragma once

#include <cstddef>
#include <cstdint>

// What one input may make a target hold: every allocation of the process is counted (through the
// sanitizers' hooks in the fuzzing build, through the replay program's own malloc otherwise), and
// an input whose run holds more than a few times its size above a fixed floor ends the process
// as a crash the fuzzer reports. A reader that amplifies its input (shared objects copied at each
// use, a size field believed) is found this way, not only one that runs out of memory.
namespace heapcheck {

// Bytes an input may make its target hold: kFloor (a parser's fixed costs) and kFactor per byte.
// The factor fits lists of many small objects read and written again, as a target does: a
// schedule list of a few thousand items holds some 25 times its size through the keyed-archive
// reader, up to 80 times for denser ones, a reply of many short attributes some 20 times. An
// amplifying reader (entities expanded at every reference, a shared object copied at each use)
// holds thousands of times its size and is still found.
inline constexpr std::size_t kFloor = std::size_t(32) << 20;
inline constexpr std::size_t kFactor = 64;

// Starts counting (once per process).
void install();
// Runs the target on the input and checks what it held at its peak: past the bound the process
// ends as a crash.
int runChecked(int (*target)(const uint8_t *, size_t), const uint8_t *data, size_t size);
// The most the target held at once above what was held before it ran (no check).
long long peakHeld(int (*target)(const uint8_t *, size_t), const uint8_t *data, size_t size);
// What an input of `size` bytes may hold.
inline long long allowedFor(size_t size)
{
    return (long long)kFloor + (long long)kFactor * (long long)size;
}

// The counters the allocators report into.
void allocated(std::size_t bytes);
void released(std::size_t bytes);

} // namespace heapcheck
