#pragma once

#include <QString>
#include <QUrl>

class QPushButton;

// What the monitor's preferences window adds to the shared proxy pane: the reset to no proxy, the
// confirming button's look and the help pages.
class ProxyWindowAdditions {
public:
    ProxyWindowAdditions() = delete;

    // With a proxy or proxy sign-in stored, the settings file is rewritten to hold exactly
    // {"ProxyEnable": 0, "ProxyAuthEnable": 0}; true when it was rewritten.
    static bool selectFirstMatrixRow(const QString &settingsFile);
    // "OK" in white on the brand blue (pressed: darker), Helvetica 14, corners of 4.
    static void setupButton(QPushButton *button);
    // The proxy help page of the web site; `thinClient` picks the thin-client page.
    static QUrl helpPage(bool thinClient);
};
