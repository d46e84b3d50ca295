// zp-link-client demo [FOLDER]: runs the system's main job on this machine and prints what the
// engine reports over its local link. zp-link-client serve [FOLDER]: sets the same up and keeps
// the service and the engine running until ended.
#include "LinkDemo.h"

#include <QCoreApplication>
#include <QDir>
#include <QTextStream>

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
    const int status = demo.serve();
    return status != 0 ? status : app.exec();
}
