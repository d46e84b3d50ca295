#include "monitor/shell/LoginItem.h"

#include "common/platform/FileModes.h"
#include "common/platform/SafeFile.h"
#include "common/platform/StandardPath.h"

#include <QDir>
#include <QFile>

QString LoginItem::defaultFolder()
{
    const QString config = qEnvironmentVariable("XDG_CONFIG_HOME");
    return (config.startsWith(QLatin1Char('/'))
                ? config
                : StandardPath::homeDirectory() + QStringLiteral("/.config")) +
           QStringLiteral("/autostart");
}

QString LoginItem::entryPath(const QString &folder)
{
    return folder + QStringLiteral("/VurivevAzoveri.desktop");
}

bool LoginItem::apply(const QString &folder, bool launchOnStartup, const QString &executable)
{
    const QString path = entryPath(folder);
    if (!QDir().mkpath(folder))
        return false;
    // Exec takes the path quoted, so a blank in it stays one argument.
    QString exec = executable;
    exec.replace(QLatin1Char('\\'), QLatin1String("\\\\")).replace(QLatin1Char('"'), QLatin1String("\\\""));
    const QByteArray entry =
        QStringLiteral("[Desktop Entry]\nType=Application\nName=VurivevAzoveri\n"
                       "Exec=\"%1\"\nX-GNOME-Autostart-enabled=%2\nNoDisplay=true\n%3")
            .arg(exec, launchOnStartup ? QStringLiteral("true") : QStringLiteral("false"),
                 // The package's entry in the system's autostart folder would
                 // still start the monitor: a hidden entry of the user's own
                 // masks it.
                 launchOnStartup ? QString() : QStringLiteral("Hidden=true\n"))
            .toUtf8();
    return SafeFile::replace(path, entry, 0644);
}
