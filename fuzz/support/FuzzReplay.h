#pragma once

#include <cstddef>
#include <cstdint>

// One fuzz target as the replay program runs it; the build writes the table, ended by a null name.
struct FuzzReplayTarget {
    const char *name;
    int (*initialize)(int *argc, char ***argv); // null when the target has none
    int (*testOneInput)(const uint8_t *data, size_t size);
};

extern const FuzzReplayTarget kFuzzReplayTargets[];
