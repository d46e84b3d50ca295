#pragma once

#include <QString>

// Starting the monitor at sign-in to the desktop: an XDG autostart entry
// (<autostart folder>/VurivevAzoveri.desktop), enabled or hidden.
class LoginItem {
public:
    LoginItem() = delete;

    static QString defaultFolder(); // $XDG_CONFIG_HOME/autostart or ~/.config/autostart
    static QString entryPath(const QString &folder);
    // Writes the entry starting `executable`, hidden when the monitor should not start; false when
    // that failed.
    static bool apply(const QString &folder, bool launchOnStartup, const QString &executable);
};
