#pragma once

#include <QCoreApplication>

#include <memory>

// The application object of a test that needs an event loop, made only when none runs and gone
// when the test ends. One left behind for the rest of the process keeps its event dispatcher: the
// next test's application takes that dispatcher over without owning it, and its timer source stays
// on the thread's main loop after that application is gone, so a later loop fires timers of
// objects long freed.
inline std::unique_ptr<QCoreApplication> applicationUnlessRunning()
{
    static int argc = 1;
    static char name[] = "tests";
    static char *argv[] = {name, nullptr};
    return QCoreApplication::instance() ? nullptr : std::make_unique<QCoreApplication>(argc, argv);
}
