#include "standins/service/ServiceCommandLine.h"

#include <QCoreApplication>

#include <malloc.h>

int main(int argc, char *argv[])
{
    // The plain event loop costs less per wake-up than GLib's, and the service needs nothing of GLib.
    qputenv("QT_NO_GLIB", "1");
    // Upload bodies and blobs are large blocks made on the connections' threads: mapped on their
    // own, they go back whole when freed instead of staying in those threads' heaps (the bound is
    // the allocator's starting one, kept from rising).
    ::mallopt(M_MMAP_THRESHOLD, 128 * 1024);
    // Every connection is served by threads of its own: with an allocator heap per thread (up to
    // eight per core) what one run freed lay in heaps the next run's threads did not take, and
    // the service grew from backup to backup. Two heaps are shared by all of them.
    ::mallopt(M_ARENA_MAX, 2);
    QCoreApplication app(argc, argv);
    QTextStream out(stdout);
    QTextStream err(stderr);
    return ServiceCommandLine::run(app.arguments(), out, err);
}
