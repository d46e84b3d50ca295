#pragma once

#include <QDBusConnection>
#include <QObject>

class QDBusMessage;

// Follows the desktop's colour scheme while the monitor runs: the settings portal's
// "SettingChanged" signal for "org.freedesktop.appearance" "color-scheme" on the given bus.
class ColorSchemeFollower : public QObject {
    Q_OBJECT
public:
    explicit ColorSchemeFollower(const QDBusConnection &bus, QObject *parent = nullptr);
    // Whether the bus took the subscription.
    bool isFollowing() const { return mFollowing; }

signals:
    // 1 prefers dark, 2 light, 0 no preference (as the portal's "color-scheme").
    void colorSchemeChanged(int scheme);

private slots:
    void settingChanged(const QDBusMessage &message);

private:
    bool mFollowing = false;
};
