#include "engine/operations/QuarvelWifiDeviceUpload.h"

#include "engine/foundation/ProfileUserRights.h"
#include "common/logging/ZPLoggerSupport.h"
#include "common/network/URLLoader.h"
#include "common/platform/ZPLocalizedString.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>


namespace {
constexpr double kTimeoutSeconds = 60;

bool isSuccess(int status)
{
    return status >= 200 && status < 300;
}
} // namespace

QuarvelWifiDeviceUpload::QuarvelWifiDeviceUpload(QString user, QString profile, QString stagingFolder)
    : mUser(std::move(user)), mProfile(std::move(profile)), mStagingFolder(std::move(stagingFolder))
{
}

QUrl QuarvelWifiDeviceUpload::deviceUrl(const QString &format, const QString &user, const QString &stagingFolder,
                                          const QString &preparedFile)
{
    const QString relative = QDir(stagingFolder).relativeFilePath(preparedFile);
    const QString folder = QFileInfo(relative).path() == QLatin1String(".") ? QString() : QFileInfo(relative).path();
    auto escape = [](const QString &text, const QByteArray &keep = {}) {
        return QString::fromLatin1(QUrl::toPercentEncoding(text, keep));
    };
    const QString text = ZPLoggerSupport::stringWithFormat(
        format, {escape(user), escape(QFileInfo(stagingFolder).fileName()), escape(folder, "/"),
                 escape(QFileInfo(relative).fileName())});
    return QUrl(text, QUrl::StrictMode);
}

QUrl QuarvelWifiDeviceUpload::restoreUrl(const QString &address, const QString &user, const QString &name)
{
    // The setting names the device, nothing more: no user, path, query or fragment rides along.
    const QUrl device(QStringLiteral("http://") + address, QUrl::StrictMode);
    if (!device.isValid() || device.host().isEmpty() || !device.userInfo().isEmpty() || !device.path().isEmpty() ||
        device.hasQuery() || device.hasFragment())
        return {};
    const auto escape = [](const QString &text, const QByteArray &keep = {}) {
        return QString::fromLatin1(QUrl::toPercentEncoding(text, keep));
    };
    return QUrl(device.toString() + ZPLoggerSupport::stringWithFormat(
                                        QStringLiteral("/data/UsbDisk1/Volume1/QuarvelLocal/%@/%@"),
                                        {escape(user), escape(name, "/")}),
                QUrl::StrictMode);
}

Result<QByteArray> QuarvelWifiDeviceUpload::download(const QString &user, const QString &name)
{
    const QUrl url = restoreUrl(ZPLocalizedString(QStringLiteral("WifiDriveFixedAddress")), user, name);
    if (!url.isValid())
        return Result<QByteArray>::failure(QStringLiteral("no device address"));
    URLRequest request;
    request.setURL(url);
    request.setHTTPMethod(QStringLiteral("GET"));
    request.setReloadIgnoringLocalCacheData(true);
    request.setTimeoutInterval(kTimeoutSeconds);
    URLResponse response;
    URLError failure;
    const std::optional<QByteArray> body = URLLoader::sendSynchronousRequest(request, &response, &failure);
    if (isSuccess(response.statusCode()) && body)
        return Result<QByteArray>::success(*body);
    return Result<QByteArray>::failure(
        response.statusCode() == 0
            ? failure.localizedDescription()
            : QStringLiteral("the device answered HTTP %1").arg(response.statusCode()));
}

Result<bool> QuarvelWifiDeviceUpload::makeCollections(const QUrl &file)
{
    const QStringList parts = file.path(QUrl::FullyEncoded).split(QLatin1Char('/'), Qt::SkipEmptyParts);
    QString path;
    for (qsizetype i = 0; i + 1 < parts.size(); ++i) {
        path += QLatin1Char('/') + parts.at(i);
        if (mCollections.contains(path))
            continue;
        QUrl url = file;
        url.setPath(path + QLatin1Char('/'), QUrl::StrictMode);
        URLRequest request;
        request.setURL(url);
        request.setHTTPMethod(QStringLiteral("MKCOL"));
        request.setTimeoutInterval(kTimeoutSeconds);
        URLResponse response;
        URLError failure;
        URLLoader::sendSynchronousRequest(request, &response, &failure);
        // 405: the collection is there already.
        if (!isSuccess(response.statusCode()) && response.statusCode() != 405)
            return Result<bool>::failure(response.statusCode() == 0
                                             ? failure.localizedDescription()
                                             : QStringLiteral("the device refused the folder %1 (HTTP %2)")
                                                   .arg(path)
                                                   .arg(response.statusCode()));
        mCollections.insert(path);
    }
    return Result<bool>::success(true);
}

Result<bool> QuarvelWifiDeviceUpload::put(const QString &preparedFile)
{
    // The engine wrote the file as the profile's user; it is read back with that user's rights.
    QByteArray body;
    if (!readPlainFileWithProfileUserRights(mProfile, preparedFile, &body))
        return Result<bool>::failure(
            QStringLiteral("The prepared file %1 could not be read").arg(preparedFile));
    const QUrl url = deviceUrl(ZPLocalizedString(QStringLiteral("QuarvelWifiWebdavURL")), mUser, mStagingFolder,
                               preparedFile);
    const Result<bool> made = url.isValid() ? makeCollections(url) : Result<bool>::failure(QString());
    if (!made)
        return Result<bool>::failure(made.error().isEmpty()
                                         ? QStringLiteral("no device address for %1").arg(preparedFile)
                                         : made.error());
    URLRequest request;
    request.setURL(url);
    request.setHTTPMethod(QStringLiteral("PUT"));
    request.setReloadIgnoringLocalCacheData(true);
    request.setTimeoutInterval(kTimeoutSeconds);
    request.setValue(QStringLiteral("application/octet-stream"), QStringLiteral("Content-Type"));
    request.setHTTPBody(body);
    URLResponse response;
    URLError failure;
    URLLoader::sendSynchronousRequest(request, &response, &failure);
    if (isSuccess(response.statusCode()))
        return Result<bool>::success(true);
    return Result<bool>::failure(
        response.statusCode() == 0
            ? failure.localizedDescription()
            : QStringLiteral("the device answered HTTP %1").arg(response.statusCode()));
}
