#include "monitor/status/TrayStatusItem.h"

#include "monitor/status/MonitorIconPainter.h"

#include <QMenu>

TrayStatusItem::TrayStatusItem(QObject *parent) : QObject(parent)
{
    connect(&mTray, &QSystemTrayIcon::activated, this, [this](QSystemTrayIcon::ActivationReason reason) {
        if (reason == QSystemTrayIcon::Trigger && mMenu)
            mMenu->popup(mTray.geometry().bottomLeft());
    });
}

void TrayStatusItem::setImage(const QString &imageName)
{
    mImage = imageName;
    // A name without a drawing leaves the item without that image.
    mTray.setIcon(MonitorIconPainter::icon(imageName));
}

void TrayStatusItem::setToolTip(const QString &text)
{
    mTray.setToolTip(text);
}

void TrayStatusItem::setMenu(QMenu *menu)
{
    mMenu = menu;
    mTray.setContextMenu(menu);
}

void TrayStatusItem::setEnabled(bool enabled)
{
    mTray.setVisible(enabled);
}
