#include "standins/service/ServiceCommandLine.h"

#include <QCoreApplication>

#include <malloc.h>

int main(int argc, char *argv[])
{
    // The plain event loop costs less per wake-up than GLib's, and the service needs nothing of GLib.
    qputenv("QT_NO_GLIB", "1");
    // Bodies, blobs and the contents a restore reads are large blocks made and freed many times a
    // second: kept in the two heaps below instead of mapped anew, each one reuses pages already
    // there rather than faulting in and clearing fresh ones. What they hold goes back once no
    // connection is served (`malloc_trim` in the server), so the service stays flat from run to run.
    ::mallopt(M_MMAP_THRESHOLD, 16 * 1024 * 1024);
    ::mallopt(M_TRIM_THRESHOLD, 64 * 1024 * 1024);
    // Every connection is served by threads of its own: with an allocator heap per thread (up to
    // eight per core) what one run freed lay in heaps the next run's threads did not take, and
    // the service grew from backup to backup. Two heaps are shared by all of them.
    ::mallopt(M_ARENA_MAX, 2);
    QCoreApplication app(argc, argv);
    QTextStream out(stdout);
    QTextStream err(stderr);
    return ServiceCommandLine::run(app.arguments(), out, err);
}
