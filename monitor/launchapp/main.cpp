// launchApp <application folder> <product name>: hands the verified update setup to the desktop's
// package installer.
#include "common/platform/MainBundle.h"
#include "monitor/update/UpdateLauncher.h"

#include <QCoreApplication>

#include <cstdio>

int main(int argc, char *argv[])
{
    MainBundle::setApplication(MainBundle::Application::Monitor);
    QCoreApplication app(argc, argv);
    const QStringList arguments = app.arguments();
    if (arguments.size() != 3) {
        std::fprintf(stderr, "usage: launchApp <application folder> <product name>\n");
        return 2;
    }
    QString why;
    const int status = UpdateLauncher::run(arguments.at(1), arguments.at(2), 0, nullptr, &why);
    if (status != 0)
        std::fprintf(stderr, "launchApp: %s\n", qPrintable(why));
    return status;
}
