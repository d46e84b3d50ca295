#include "AppMain.h"

#include "account/UserIdentityProvider.h"
#include "account/ZPUtility.h"
#include "platform/MainBundle.h"

#include <QApplication>

#include <unistd.h>

int AppMain::run(int argc, char *argv[])
{
    MainBundle::setApplication(MainBundle::Application::Windowed);
    ZPUtility::installDedupKeySwap();
    UserIdentityProvider::install();
    if (geteuid() == 0)
        return 0;
    QApplication app(argc, argv);
    return 0;
}
