#pragma once

#include <QApplication>

// One application for the whole executable, able to show the scheduler's windows offscreen.
inline void ensureSchedulerTestApp()
{
    if (QCoreApplication::instance())
        return;
    qputenv("QT_QPA_PLATFORM", "offscreen");
    static int argc = 1;
    static char name[] = "monitor_scheduler_tests";
    static char *argv[] = {name, nullptr};
    new QApplication(argc, argv);
}
