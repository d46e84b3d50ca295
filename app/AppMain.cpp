#include "AppMain.h"

#include "account/UserIdentityProvider.h"
#include "account/ZPUtility.h"
#include "platform/MainBundle.h"
#include "shell/QVMainController.h"

#include <QApplication>
#include <QPalette>
#include <QStyle>
#include <QStyleFactory>

#include <unistd.h>

int AppMain::run(int argc, char *argv[])
{
    MainBundle::setApplication(MainBundle::Application::Windowed);
    // Before any file is touched: the windowed application never runs as root.
    if (geteuid() == 0)
        return 0;
    ZPUtility::installDedupKeySwap();
    UserIdentityProvider::install();
    QApplication app(argc, argv);
    // Light look only, whatever the desktop's theme.
    QApplication::setStyle(QStyleFactory::create(QStringLiteral("Fusion")));
    QApplication::setPalette(QApplication::style()->standardPalette());
    QVMainController controller;
    if (!controller.awakeFromNib())
        return 0;
    controller.mainWindow()->show();
    return app.exec();
}
