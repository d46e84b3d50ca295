#include "monitor/shell/MonitorTargetOpener.h"

#include "common/platform/WebPageLauncher.h"

#include <QDesktopServices>

QString MonitorTargetOpener::targetOfOpenCommand(const QString &command)
{
    if (!command.startsWith(QLatin1String("open ")))
        return {};
    const qsizetype first = command.indexOf(QLatin1Char('"'));
    const qsizetype last = command.lastIndexOf(QLatin1Char('"'));
    if (first < 0 || last <= first + 1)
        return {};
    return command.mid(first + 1, last - first - 1);
}

bool DesktopTargetOpener::openUrl(const QUrl &url)
{
    const bool web = url.scheme() == QLatin1String("https") || url.scheme() == QLatin1String("http");
    const bool opened = web ? WebPageLauncher::open(url) : QDesktopServices::openUrl(url);
    if (!opened && web && tell)
        tell(WebPageLauncher::noBrowserText(url));
    return opened;
}

bool DesktopTargetOpener::openFile(const QString &path)
{
    return QDesktopServices::openUrl(QUrl::fromLocalFile(path));
}
