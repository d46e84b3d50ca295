#pragma once

#include <QString>
#include <QStringList>
#include <QUrl>

#include <functional>

// Opens what the engine asks the user's session to show: an https page of the service or a
// session log. Tests put a recording one in.
class MonitorTargetOpener {
public:
    virtual ~MonitorTargetOpener() = default;
    virtual bool openUrl(const QUrl &url) = 0;
    virtual bool openFile(const QString &path) = 0;

    // The target of `open "<target>"`: the text between the first and the last double quote;
    // empty when the command has another form.
    static QString targetOfOpenCommand(const QString &command);
};

// The user's browser (web pages through WebPageLauncher, so that no address with a sign-in token
// becomes a program's argument) and the default application of a file. When nothing opens, `tell`
// gives the user the reason: a menu item that does nothing visible looks broken.
class DesktopTargetOpener : public MonitorTargetOpener {
public:
    bool openUrl(const QUrl &url) override;
    bool openFile(const QString &path) override;
    std::function<void(const QString &message)> tell;
};
