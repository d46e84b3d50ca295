#pragma once

#include <QApplication>

namespace shelltest {

// One offscreen application object for the whole test process.
inline void ensureApplication()
{
    if (QCoreApplication::instance())
        return;
    qputenv("QT_QPA_PLATFORM", "offscreen");
    static int argc = 1;
    static char name[] = "app_shell_tests";
    static char *argv[] = {name, nullptr};
    // Never destroyed: QTest's input devices are static objects too, and the order in which
    // statics end at exit would otherwise free them under a dead application.
    new QApplication(argc, argv);
}

} // namespace shelltest
