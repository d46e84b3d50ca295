#pragma once

#include "monitor/status/MonitorStatusItem.h"

#include <QMenu>
#include <QObject>
#include <QPointer>
#include <QSystemTrayIcon>

// The status item on a real desktop: a QSystemTrayIcon whose images are drawn by
// MonitorIconPainter. A click of either button opens the menu.
class TrayStatusItem : public QObject, public MonitorStatusItem {
    Q_OBJECT

public:
    explicit TrayStatusItem(QObject *parent = nullptr);

    void setImage(const QString &imageName) override;
    QString image() const override { return mImage; }
    void setAlternateImage(const QString &imageName) override { mAlternate = imageName; }
    void setToolTip(const QString &text) override;
    QString toolTip() const override { return mTray.toolTip(); }
    void setMenu(QMenu *menu) override;
    QMenu *menu() const override { return mMenu; }
    void setEnabled(bool enabled) override;
    // Where the panel shows the item; empty when the panel does not say.
    QRect geometry() const { return mTray.geometry(); }

private:
    QSystemTrayIcon mTray;
    QPointer<QMenu> mMenu;
    QString mImage;
    QString mAlternate;
};
