#pragma once

#include <cstddef>
#include <functional>

// Runs work(0) .. work(count - 1) on up to `workers` threads, the caller's among them, and
// returns when every call has returned. Calls take indexes in turn, so each index runs once; the
// order they run in is not the order of the indexes.
void forEachInParallel(std::size_t count, int workers, const std::function<void(std::size_t)> &work);
