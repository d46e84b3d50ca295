#pragma once

// Delays between attempts to reach the engine again: 1 s, doubling up to 30 s, back to 1 s once
// a connection holds. A restarting engine is found quickly; a stopped one is not hammered.
class QVReconnectBackoff {
public:
    static constexpr int kFirstMs = 1000;
    static constexpr int kLongestMs = 30000;

    int nextDelayMs();
    void reset() { mNext = kFirstMs; }

private:
    int mNext = kFirstMs;
};
