#include "AppMain.h"

#include "platform/MainBundle.h"

#include <QApplication>

#include <unistd.h>

int AppMain::run(int argc, char *argv[])
{
    MainBundle::setApplication(MainBundle::Application::Windowed);
    if (geteuid() == 0)
        return 0;
    QApplication app(argc, argv);
    return 0;
}
