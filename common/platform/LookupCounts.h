#pragma once

#include <atomic>

// How often the programs ask the machine and the configuration table about a profile: the
// profile's home, its machine account, a standardised path, a configuration value. A sign-in and
// an operation's start make the profile's context once and pass it on; tests read these to see
// that they keep to it.
struct LookupCounts {
    static inline std::atomic<long> homes{0};
    static inline std::atomic<long> machineAccounts{0};
    static inline std::atomic<long> standardizedPaths{0};
    static inline std::atomic<long> configurationReads{0};

    static void count(std::atomic<long> &counter) { counter.fetch_add(1, std::memory_order_relaxed); }
};
