#pragma once

#include <QtGlobal>

#include <optional>

// Numbers that come from outside (a peer's reply, a user's file) arrive as doubles of any size;
// converting one outside the integer's range is undefined, so it is checked first.
class PeerNumber {
public:
    // The whole part as a 64-bit integer; nothing for NaN, an infinity or a value out of range.
    static std::optional<qint64> toInt64(double value);
    // The same, with `fallback` for a value that has none.
    static qint64 toInt64(double value, qint64 fallback) { return toInt64(value).value_or(fallback); }
    // A size or count: the whole part of a value from 0 up to 2^64; 0 for any other.
    static quint64 toSize(double value);
};
