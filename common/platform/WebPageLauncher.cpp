#include "common/platform/WebPageLauncher.h"

#include <QCoreApplication>
#include <QDir>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryFile>
#include <QTimer>

namespace WebPageLauncher {

namespace {
// Long enough for a browser that starts cold to read the page.
constexpr int kPageLifetimeMs = 120000;

// The forwarding page's file URL, or empty when it could not be written.
QUrl forwardingPage(const QUrl &url)
{
    // Qt keeps the runtime folder the user's own with mode 0700; it is made when missing.
    const QString folder = QStandardPaths::writableLocation(QStandardPaths::RuntimeLocation);
    if (folder.isEmpty() || !QDir().mkpath(folder))
        return {};
    // QTemporaryFile creates the file with mode 0600 and a name no one can guess.
    auto *page = new QTemporaryFile(folder + QStringLiteral("/web-page-XXXXXX.html"), QCoreApplication::instance());
    const QString address = url.toString(QUrl::FullyEncoded).toHtmlEscaped();
    const QString text = QStringLiteral("<!DOCTYPE html>\n<html><head><meta charset=\"utf-8\">"
                                        "<meta name=\"referrer\" content=\"no-referrer\">"
                                        "<meta http-equiv=\"refresh\" content=\"0; url=%1\"></head>"
                                        "<body><a href=\"%1\">%1</a></body></html>\n")
                             .arg(address);
    if (!page->open() || page->write(text.toUtf8()) < 0 || !page->flush()) {
        delete page;
        return {};
    }
    page->close();
    if (QCoreApplication::instance())
        QTimer::singleShot(kPageLifetimeMs, page, [page] { delete page; });
    return QUrl::fromLocalFile(page->fileName());
}
} // namespace

bool open(const QUrl &url)
{
    if (!url.isValid())
        return false;
    const QString opener = QStandardPaths::findExecutable(QStringLiteral("xdg-open"));
    if (opener.isEmpty())
        return false;
    QUrl target = url;
    if (url.hasQuery() || url.hasFragment()) {
        target = forwardingPage(url);
        if (target.isEmpty())
            return false;
    }
    return QProcess::startDetached(opener, {target.toString(QUrl::FullyEncoded)});
}

QString noBrowserText(const QUrl &url)
{
    return QCoreApplication::translate("WebPageLauncher",
                                       "No web browser could be started to open %1. Install a web browser (xdg-open "
                                       "opens it), or open the page in one yourself.")
        .arg(url.toString(QUrl::RemoveQuery | QUrl::RemoveFragment | QUrl::RemoveUserInfo));
}

} // namespace WebPageLauncher
