#include "common/network/QVReconnectBackoff.h"

#include <algorithm>

int QVReconnectBackoff::nextDelayMs()
{
    const int delay = mNext;
    mNext = std::min(mNext * 2, kLongestMs);
    return delay;
}
