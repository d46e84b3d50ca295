#pragma once

#include <QEventLoop>
#include <QTimer>

namespace zptest {

// Serves the calling thread's events for a slice of time, asleep while none come. A wait loop
// built on it leaves the processors to the engine, the stand-ins and the threads it waits for;
// processEvents() alone returns at once when nothing is queued, so such a loop spins a core.
inline void serveEvents(int milliseconds = 10)
{
    QEventLoop loop;
    QTimer::singleShot(milliseconds, &loop, &QEventLoop::quit);
    loop.exec();
}

} // namespace zptest
