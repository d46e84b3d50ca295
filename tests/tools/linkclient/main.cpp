// zp-link-client demo [FOLDER]: runs the system's main job on this machine and prints what the
// engine reports over its local link.
#include "LinkDemo.h"

#include <QCoreApplication>
#include <QDir>
#include <QTextStream>

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    const QStringList arguments = app.arguments();
    const QString binDir = QCoreApplication::applicationDirPath();
    if (arguments.size() < 2 || arguments.at(1) != QLatin1String("demo")) {
        QTextStream(stderr) << "usage: zp-link-client demo [FOLDER]\n";
        return 2;
    }
    const QString folder = arguments.size() > 2 ? QDir(arguments.at(2)).absolutePath()
                                                : QDir(binDir + QStringLiteral("/../demo")).absolutePath();
    LinkDemo demo(folder, binDir);
    return demo.run();
}
