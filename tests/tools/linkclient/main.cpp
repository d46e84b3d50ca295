// zp-link-client demo [FOLDER]: runs the system's main job on this machine and prints what the
// engine reports over its local link. zp-link-client serve [FOLDER]: sets the same up and keeps
// the service and the engine running until ended.
#include "tests/tools/linkclient/LinkDemo.h"

#include <QCoreApplication>
#include <QDir>
#include <QSocketNotifier>
#include <QTextStream>

#include <csignal>
#include <fcntl.h>
#include <unistd.h>

namespace {

int gStopPipe[2] = {-1, -1};

void askToStop(int)
{
    const char byte = 1;
    [[maybe_unused]] const ssize_t written = ::write(gStopPipe[1], &byte, 1);
}

// "serve" ends on SIGTERM or SIGINT through its event loop, so the world it made stops its engine
// and service and waits for them: ended by the signal's default, it left the engine to finish on
// its own after its caller had already removed the folder the engine writes into.
void stopOnSignals(QCoreApplication &app)
{
    if (::pipe2(gStopPipe, O_CLOEXEC) != 0)
        return;
    auto *notifier = new QSocketNotifier(gStopPipe[0], QSocketNotifier::Read, &app);
    QObject::connect(notifier, &QSocketNotifier::activated, &app, [] { QCoreApplication::quit(); });
    struct sigaction action {};
    action.sa_handler = askToStop;
    ::sigemptyset(&action.sa_mask);
    ::sigaction(SIGTERM, &action, nullptr);
    ::sigaction(SIGINT, &action, nullptr);
}

} // namespace

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    const QStringList arguments = app.arguments();
    const QString binDir = QCoreApplication::applicationDirPath();
    const bool serve = arguments.size() >= 2 && arguments.at(1) == QLatin1String("serve");
    if (arguments.size() < 2 || (arguments.at(1) != QLatin1String("demo") && !serve)) {
        QTextStream(stderr) << "usage: zp-link-client demo|serve [FOLDER]\n";
        return 2;
    }
    const QString folder = arguments.size() > 2 ? QDir(arguments.at(2)).absolutePath()
                                                : QDir(binDir + QStringLiteral("/../demo")).absolutePath();
    LinkDemo demo(folder, binDir);
    if (!serve)
        return demo.run();
    // Keeps the service and the engine up for other programs until this one is ended.
    stopOnSignals(app);
    const int status = demo.serve();
    return status != 0 ? status : app.exec();
}
