#pragma once

#include <cstddef>
#include <functional>

// Runs work(0) .. work(count - 1) on up to `workers` threads, the caller's among them, and
// returns when every call has returned. Calls take indexes in turn, so each index runs once; the
// order they run in is not the order of the indexes. The helpers come from one small pool the
// whole service shares: a large upload asks for them at every chunk, and a thread made for each
// call costs more than a chunk's hashing. When the pool's threads are all busy the caller does the
// work alone.
void forEachInParallel(std::size_t count, int workers, const std::function<void(std::size_t)> &work);
