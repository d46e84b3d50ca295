#include "MonitorMain.h"

#include "account/UserIdentityProvider.h"
#include "account/ZPUtility.h"
#include "platform/MainBundle.h"

#include <QApplication>

int MonitorMain::run(int argc, char *argv[])
{
    MainBundle::setApplication(MainBundle::Application::Monitor);
    ZPUtility::installDedupKeySwap();
    UserIdentityProvider::install();
    QApplication app(argc, argv);
    return 0;
}
