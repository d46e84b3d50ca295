#include "common/rsync/RSyncDeleteController.h"

#include "common/account/User.h"
#include "common/categories/ZephaneExtension.h"
#include "common/logging/ZPBackupProgressLogger.h"
#include "common/network/ProxyController.h"
#include "common/network/ScriptURLConnection.h"
#include "common/network/URLRequest.h"
#include "common/platform/ZPLocalizedString.h"

#include <QUrl>

namespace {

void trace(const QString &text)
{
    ZPBackupProgressLogger::progressLogger()->logAppInterfaceTrace(text, true);
}

// The application form of a web host: every "web" becomes "app".
QString applicationForm(const QString &host)
{
    return QString(host).replace(QLatin1String("web"), QLatin1String("app"));
}

} // namespace

RSyncDeleteController::RSyncDeleteController(QObject *parent) : QObject(parent) {}

RSyncDeleteController::~RSyncDeleteController() = default;

QStringList RSyncDeleteController::nextBatch(const QStringList &set)
{
    return set.size() >= 26 ? set.mid(0, 24) : set;
}

bool RSyncDeleteController::canDeleteFile(const QString &path)
{
    static const QStringList refused{QStringLiteral(""), QStringLiteral("."), QStringLiteral(".."),
                                     QStringLiteral("./"), QStringLiteral("././"), QStringLiteral("./.")};
    return !path.contains(QLatin1Char(';')) && !refused.contains(path);
}

QString RSyncDeleteController::escapePath(const QString &path, bool star)
{
    QString escaped = path;
    escaped.replace(QLatin1Char('+'), QLatin1String("plus_encode_mac"));
    escaped.replace(QLatin1Char('&'), QLatin1String("and_encode_mac"));
    if (star)
        escaped.replace(QLatin1Char('*'), QLatin1String("star_encode_mac"));
    return escaped;
}

QString RSyncDeleteController::paramenterForUser(const QString &user, const QString &password,
                                                 const QStringList &paths, int limit)
{
    QString body = QStringLiteral("user=%1&password=%2").arg(user, password);
    int count = 0;
    for (const QString &path : paths) {
        if (!canDeleteFile(path))
            continue;
        const QString candidate =
            body + QStringLiteral("&path%1=").arg(count + 1) +
            stringByAddingRFC3875PercentEscapesUsingEncoding(escapePath(path, false));
        if (stringByAddingRFC3875PercentEscapesUsingEncoding(candidate).size() >= limit)
            break;
        body = candidate;
        ++count;
    }
    return body;
}

std::pair<QString, QString> RSyncDeleteController::hosts()
{
    const QString web = User::sharedUser()->WebServerIP();
    if (web == ZPLocalizedString(QStringLiteral("ZephaneMainWebHost")))
        return {ZPLocalizedString(QStringLiteral("ZephaneApplicationHost")),
                ZPLocalizedString(QStringLiteral("ZephaneAlternateWebHost"))};
    return {applicationForm(web), web};
}

QString RSyncDeleteController::urlForUser(const QString &host) const
{
    const bool w2 = mDelegateObj && mDelegateObj->isW2Account();
    return QStringLiteral("https://%1/cgi-bin/%2?")
        .arg(host, w2 ? QStringLiteral("delete_mac_1206.cgi") : QStringLiteral("delete_mac_long_1206.cgi"));
}

QVariantList RSyncDeleteController::parseOutput(const QString &reply, const QString &user, QStringList *set,
                                                bool *invalidPath)
{
    QVariantList results;
    const QString marker = QLatin1Char('/') + user;
    for (const QString &line : reply.split(QLatin1Char('\n'))) {
        if (line == QLatin1String("Invalid path.")) {
            if (invalidPath)
                *invalidPath = true;
            trace(QStringLiteral("Delete operation failed with error: Invalid path."));
            continue;
        }
        const QStringList parts = line.split(marker);
        if (parts.size() < 2)
            continue;
        const QString path = parts.at(1);
        if (set)
            set->removeOne(path.mid(1));
        if (line.startsWith(QLatin1String("unlink")))
            results.append(QVariantMap{{QStringLiteral("FilePath"), path}, {QStringLiteral("FileType"), QStringLiteral("File")}});
        else if (line.startsWith(QLatin1String("rmdir")))
            results.append(
                QVariantMap{{QStringLiteral("FilePath"), path}, {QStringLiteral("FileType"), QStringLiteral("Folder")}});
    }
    return results;
}

void RSyncDeleteController::startDelete(const QStringList &paths)
{
    // A new request replaces whatever an earlier failed one left pending.
    mDeleteSet.clear();
    for (const QString &path : paths) {
        if (canDeleteFile(path))
            mDeleteSet.append(path);
        else
            trace(QStringLiteral("Delete of a sister-service path refused: %1").arg(path));
    }
    isErrorOccurred = false;
    if (mDeleteSet.isEmpty()) {
        if (mDelegateObj) {
            mDelegateObj->deleteDidReceiveData({});
            mDelegateObj->deleteDidFinishSuccessfully(*this);
        }
        return;
    }
    sendBatch();
    if (mDelegateObj)
        mDelegateObj->deleteDidStart(*this);
}

void RSyncDeleteController::sendBatch()
{
    const auto [host, retryHost] = hosts();
    const User *user = User::sharedUser();
    const QByteArray body =
        paramenterForUser(user->LoggedUserName(), user->LoggedPassword(), nextBatch(mDeleteSet), kBodyLimit).toUtf8();
    const auto request = [&](const QString &h) {
        URLRequest r{QUrl(urlForUser(h))};
        r.setHTTPMethod(QStringLiteral("POST"));
        r.setValue(QStringLiteral("application/x-www-form-urlencoded"), QStringLiteral("Content-Type"));
        r.setHTTPBody(body);
        return r;
    };
    mConnection = std::make_unique<ScriptURLConnection>(request(host), request(retryHost));
    if (const auto credentials = ProxyController::wrapperCredentials())
        mConnection->SetUserName(credentials->userName, credentials->password);
    mConnection->setDelegate(this);
    _isRunning = true;
    mConnection->startLoading();
}

void RSyncDeleteController::ConnectionDidReceivedData(const QByteArray &data, ScriptURLConnection *connection)
{
    if (connection != mConnection.get())
        return;
    mConnection.reset();
    const qsizetype before = mDeleteSet.size();
    bool invalid = false;
    const QVariantList results =
        parseOutput(QString::fromUtf8(data), User::sharedUser()->LoggedUserName(), &mDeleteSet, &invalid);
    isErrorOccurred = isErrorOccurred || invalid;
    if (mDelegateObj)
        mDelegateObj->deleteDidReceiveData(results);
    if (!mDeleteSet.isEmpty()) {
        // A batch that removed nothing would be sent again and again.
        if (isErrorOccurred || mDeleteSet.size() == before) {
            _isRunning = false;
            if (mDelegateObj)
                mDelegateObj->deleteDidFailWithError(QStringLiteral("Unable to perform the delete operation."), *this);
            return;
        }
        sendBatch();
        return;
    }
    _isRunning = false;
    if (mDelegateObj)
        mDelegateObj->deleteDidFinishSuccessfully(*this);
}

void RSyncDeleteController::connectionFailedWithError(const URLError &error, ScriptURLConnection *connection)
{
    if (connection != mConnection.get())
        return;
    mConnection.reset();
    _isRunning = false;
    trace(error.localizedDescription());
    if (mDelegateObj)
        mDelegateObj->deleteDidFailWithError(error.localizedDescription(), *this);
}
