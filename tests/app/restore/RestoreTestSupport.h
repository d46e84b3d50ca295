#pragma once

#include <QApplication>

namespace restoretest {

inline void ensureApplication()
{
    if (QCoreApplication::instance())
        return;
    qputenv("QT_QPA_PLATFORM", "offscreen");
    static int argc = 1;
    static char name[] = "app_restore_tests";
    static char *argv[] = {name, nullptr};
    new QApplication(argc, argv); // never destroyed, as in the other widget tests
}

} // namespace restoretest
