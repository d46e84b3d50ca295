#include "shell/EngineMain.h"

#include "platform/MainBundle.h"

#include <QCoreApplication>

#include <unistd.h>

int EngineMain::run(int argc, char *argv[])
{
    MainBundle::setApplication(MainBundle::Application::Engine);
    if (geteuid() != 0)
        return 0;
    QCoreApplication app(argc, argv);
    return 0;
}
