#include "ServiceCommandLine.h"

#include <QCoreApplication>

int main(int argc, char *argv[])
{
    // Every connection runs an event loop of its own; the plain one costs less per wake-up than
    // GLib's, and the service needs nothing of GLib.
    qputenv("QT_NO_GLIB", "1");
    QCoreApplication app(argc, argv);
    QTextStream out(stdout);
    QTextStream err(stderr);
    return ServiceCommandLine::run(app.arguments(), out, err);
}
