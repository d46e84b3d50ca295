#pragma once

#include <QString>

class QMenu;

// The monitor's one item in the panel's tray: an image (by configured image name), the image
// shown while it is highlighted, a tooltip and the menu it opens. Tests put a recording one in.
class MonitorStatusItem {
public:
    virtual ~MonitorStatusItem() = default;
    virtual void setImage(const QString &imageName) = 0;
    virtual QString image() const = 0;
    virtual void setAlternateImage(const QString &imageName) = 0;
    virtual void setToolTip(const QString &text) = 0;
    virtual QString toolTip() const = 0;
    virtual void setMenu(QMenu *menu) = 0;
    virtual QMenu *menu() const = 0;
    virtual void setEnabled(bool enabled) = 0;
};
