#include "monitor/preferences/ProxyWindowController.h"

#include <QCloseEvent>

ProxyWindowController::ProxyWindowController(QWidget *parent) : QWidget(parent, Qt::Window)
{
    setObjectName(QStringLiteral("ProxyWindowController"));
}

void ProxyWindowController::closeEvent(QCloseEvent *event)
{
    QWidget::closeEvent(event);
    if (mMainController)
        mMainController->clearProxy();
}
