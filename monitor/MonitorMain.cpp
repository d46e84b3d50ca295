#include "MonitorMain.h"

#include "platform/MainBundle.h"

#include <QApplication>

int MonitorMain::run(int argc, char *argv[])
{
    MainBundle::setApplication(MainBundle::Application::Monitor);
    QApplication app(argc, argv);
    return 0;
}
