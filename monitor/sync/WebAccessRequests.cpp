#include "monitor/sync/WebAccessRequests.h"

#include "common/categories/ZephaneExtension.h"
#include "common/logging/ZPLogger.h"
#include "common/network/DomainResponseHandler.h"
#include "common/network/URLLoader.h"
#include "common/platform/PropertyList.h"
#include "common/platform/StandardPath.h"
#include "common/platform/ZPLocalizedString.h"
#include "monitor/shell/MonitorTargetOpener.h"
#include "common/utility/ZPUtilityBase.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QFileSystemWatcher>
#include <QUrlQuery>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

QString key(const char *name)
{
    return StandardPath::standardize(ZPLocalizedString(QLatin1String(name)));
}

QString escaped(const QString &text)
{
    return stringByAddingRFC3875PercentEscapesUsingEncodingForKey(text);
}

constexpr qint64 kMaxRequest = 64 * 1024;

} // namespace

WebAccessRequests::WebAccessRequests(MonitorTargetOpener *opener, QObject *parent) : QObject(parent), mOpener(opener)
{
}

WebAccessRequests::~WebAccessRequests()
{
    mPool.waitForDone();
}

void WebAccessRequests::start()
{
    const QString folder = QFileInfo(key("SyncOpenWebsiteDetails")).absolutePath();
    QDir().mkpath(folder);
    mWatcher = new QFileSystemWatcher({folder}, this);
    connect(mWatcher, &QFileSystemWatcher::directoryChanged, this, [this] { check(); });
    check();
}

std::optional<QVariantList> WebAccessRequests::takeRequest(const QString &path)
{
    const int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0) {
        if (errno == ELOOP) // a link stands in its place: it goes, unread
            ::unlink(QFile::encodeName(path).constData());
        return std::nullopt;
    }
    struct stat info {};
    QByteArray bytes;
    bool usable = ::fstat(fd, &info) == 0 && S_ISREG(info.st_mode) && info.st_uid == ::geteuid() &&
                  !(info.st_mode & (S_IRWXG | S_IRWXO)) && info.st_size <= kMaxRequest;
    if (usable) {
        QFile file;
        usable = file.open(fd, QIODevice::ReadOnly);
        if (usable)
            bytes = file.read(kMaxRequest);
    }
    ::close(fd);
    // Removed at once, read or not: a password never stays on the disk.
    ::unlink(QFile::encodeName(path).constData());
    if (!usable) {
        ZPLogger::logMonitorTrace(QStringLiteral("A sync request file was refused: %1").arg(QFileInfo(path).fileName()));
        return std::nullopt;
    }
    const QVariant value = PropertyList::fromData(bytes);
    if (value.typeId() != QMetaType::QVariantList)
        return std::nullopt;
    return value.toList();
}

int WebAccessRequests::check()
{
    int taken = 0;
    if (const auto web = takeRequest(key("SyncOpenWebsiteDetails")); web && web->size() >= 3) {
        webAcess(web->at(0).toString(), web->at(1).toString(), web->at(2).toString());
        ++taken;
    }
    if (const auto share = takeRequest(key("SyncShareDetails")); share && share->size() >= 4) {
        shareFileOrFolder(share->at(0).toString(), share->at(1).toString(), share->at(2).toString(),
                          share->at(3).toBool());
        ++taken;
    }
    return taken;
}

QByteArray WebAccessRequests::webAccessBody(const QString &user, const QString &password, const QString &path)
{
    return QStringLiteral("uid=%1&pwd=%2&op_type=browseFolder&folderPaths=%3&from=sync")
        .arg(escaped(user), escaped(password), escaped(path))
        .toUtf8();
}

QByteArray WebAccessRequests::shareBody(const QString &user, const QString &password, const QString &path, bool folder)
{
    return (folder ? QStringLiteral("uid=%1&pwd=%2&op_type=share&folderPaths=%3&from=sync")
                   : QStringLiteral("uid=%1&pwd=%2&op_type=share&filePaths=%3&from=sync"))
        .arg(escaped(user), escaped(password), escaped(path))
        .toUtf8();
}

std::optional<QUrl> WebAccessRequests::pageForReply(const QByteArray &reply)
{
    const QStringList parts = QString::fromUtf8(reply).split(QLatin1Char(':'));
    if (parts.size() < 2 || parts.first() != QLatin1String("SUCCESS"))
        return std::nullopt;
    QString token = parts.at(1);
    while (token.startsWith(QLatin1Char('\n')))
        token.remove(0, 1);
    while (token.endsWith(QLatin1Char('\n')))
        token.chop(1);
    QUrl page(ZPLocalizedString(QStringLiteral("WebSiteURL")));
    if (page.scheme() != QLatin1String("https") || page.host().isEmpty() || token.isEmpty())
        return std::nullopt;
    page.setPath(QStringLiteral("/quarvel/desktop/Auto"));
    QUrlQuery query;
    // QUrlQuery escapes what the query needs; "&", "=" and "+" of a token stay inside its value.
    query.addQueryItem(QStringLiteral("token"), QString::fromLatin1(QUrl::toPercentEncoding(token)));
    page.setQuery(query);
    return page;
}

void WebAccessRequests::webAcess(const QString &user, const QString &password, const QString &path)
{
    const QByteArray body = webAccessBody(user, password, path);
    // The proxy gate may block; it runs beside the main thread like the request.
    QPointer<WebAccessRequests> self(this);
    mPool.start([self, body] {
        const bool allowed = DomainResponseHandler::isValidResponse();
        QMetaObject::invokeMethod(
            QCoreApplication::instance(),
            [self, body, allowed] {
                if (!self)
                    return;
                if (!allowed) {
                    ZPLogger::logMonitorTrace(QStringLiteral("Proxy Failure:webAcess for user failed"));
                    emit self->answered(false);
                    return;
                }
                self->requestToken(body);
            },
            Qt::QueuedConnection);
    });
}

void WebAccessRequests::shareFileOrFolder(const QString &user, const QString &password, const QString &path, bool folder)
{
    requestToken(shareBody(user, password, path, folder));
}

void WebAccessRequests::requestToken(const QByteArray &body)
{
    QUrl url(ZPLocalizedString(QStringLiteral("AccountWebServerURL")));
    if (url.scheme() != QLatin1String("https") || url.host().isEmpty()) {
        emit answered(false);
        return;
    }
    url.setPath(QStringLiteral("/quarvel/desktop/getToken"));
    URLRequest request(url);
    request.setHTTPMethod(QStringLiteral("POST"));
    request.setValue(ZPUtilityBase::getUserAgent(), QStringLiteral("User-Agent"));
    request.setValue(QStringLiteral("application/x-www-form-urlencoded"), QStringLiteral("content-type"));
    request.setHTTPBody(body);
    QPointer<WebAccessRequests> self(this);
    URLLoader::sendAsynchronousRequest(
        request, [self](const std::optional<QByteArray> &data, const URLResponse &response, const URLError &) {
            const std::optional<QUrl> page =
                data && response.statusCode() == 200 ? pageForReply(*data) : std::nullopt;
            QMetaObject::invokeMethod(
                QCoreApplication::instance(),
                [self, page] {
                    if (!self)
                        return;
                    if (page && self->mOpener)
                        self->mOpener->openUrl(*page);
                    emit self->answered(page.has_value());
                },
                Qt::QueuedConnection);
        });
}
