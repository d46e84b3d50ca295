#include "engine/shell/AccountServerLookups.h"
#include "engine/shell/ProfileFileWriter.h"

#include "common/categories/ZephaneExtension.h"
#include "engine/foundation/ProfileAccountFiles.h"
#include "engine/foundation/ProfileFiles.h"
#include "common/logging/ZPBackupProgressLogger.h"
#include "common/logging/ZPLoggerSupport.h"
#include "common/network/DomainResponseHandler.h"
#include "common/network/ProxyController.h"
#include "common/network/SynchronousWrapper.h"
#include "common/platform/PropertyList.h"
#include "common/platform/SafeFile.h"
#include "common/platform/StandardPath.h"
#include "common/platform/SystemLocations.h"
#include "common/platform/ZPLocalizedString.h"
#include "common/utility/ZPUtilityBase.h"
#include "common/utility/ZPXMLParserController.h"

#include <QFile>
#include <QFileInfo>
#include <QUrl>
#include <QUrlQuery>

namespace {

void trace(const QString &line)
{
    ZPBackupProgressLogger::progressLogger()->logDaemonTrace(line, true);
}

QString format(const QString &pattern, const QVariantList &args)
{
    return ZPLoggerSupport::stringWithFormat(pattern, args);
}

// A path below the profile's home: "~" or a leading "%@" is the home.
QString profilePath(const QString &key, const QString &profile, const QVariantList &args = {})
{
    const QString value = ZPLocalizedString(key);
    if (value.startsWith(QLatin1Char('~')))
        return StandardPath::standardize(format(SystemLocations::expandTildeForProfile(value, profile), args));
    QVariantList all{SystemLocations::homeDirectoryForProfile(profile)};
    all.append(args);
    return StandardPath::standardize(format(value, all));
}

// A GET of one of the account scripts; the body, empty on any failure.
QByteArray fetch(const QString &base, const QString &path, const QList<QPair<QString, QString>> &query)
{
    QUrl url(base);
    url.setPath(path);
    // Values are encoded: a name with "&" or "=" must not add fields of its own.
    QUrlQuery items;
    for (const auto &[key, value] : query)
        items.addQueryItem(key, QString::fromLatin1(QUrl::toPercentEncoding(value)));
    url.setQuery(items);
    URLRequest request(url);
    request.setValue(ZPUtilityBase::getUserAgent(), QStringLiteral("User-Agent"));
    SynchronousWrapper connection;
    URLError error;
    const QByteArray body = connection.sendSynchronousRequest(request, &error);
    return error.isNull() ? body : QByteArray();
}

QString text(const QVariantMap &reply, const char *key)
{
    return reply.value(QLatin1String(key)).toString();
}

} // namespace

AccountServerLookups::HostPair AccountServerLookups::hostPair(int number)
{
    return {ZPLocalizedString(QStringLiteral("OlderWebSiteHost%1").arg(number)),
            ZPLocalizedString(QStringLiteral("OlderAccountServerHost%1").arg(number))};
}

QString AccountServerLookups::webDavHost()
{
    return ZPLocalizedString(QStringLiteral("OlderWebDavHost"));
}

void AccountServerState::rebuildUserAtServer(const QString &user)
{
    if (serverName.isEmpty())
        return;
    userAtServer = user + QLatin1Char('@') + (useSSL ? QStringLiteral("localhost") : serverName) +
                   QStringLiteral("::zephane");
}

QString AccountServerLookups::detailsBody(const QString &user, const QString &password) const
{
    QString name = user;
    QString secret = password;
    if (!mState.isVornUser) {
        // Other accounts send the current account with the password of its login details.
        name = mAccount;
        const QVariantMap details = ProfileFiles::readDictionary(
            profilePath(QStringLiteral("LoginDetailsFilePath"), mProfile, {mAccount}), mProfile);
        const QString stored = details.value(QStringLiteral("QuarvelPassword")).toString();
        secret = stored.isEmpty() ? QString() : decryptedString(stored);
    }
    // Both values are escaped: a name with "&" or "=" must not add fields of its own.
    return QStringLiteral("username=%1&password=%2")
        .arg(stringByAddingRFC3875PercentEscapesUsingEncodingForKey(name),
             stringByAddingRFC3875PercentEscapesUsingEncodingForKey(secret));
}

bool AccountServerLookups::getZephaneDetailsForUser(const QString &user, const QString &password)
{
    if (!DomainResponseHandler::isValidResponse()) {
        trace(QStringLiteral("Proxy Failure:get backup user details failed."));
        return false;
    }
    QUrl url(ZPLocalizedString(QStringLiteral("AccountServerURL")));
    url.setPath(QStringLiteral("/cgi-bin/v1/user-details.cgi"));
    url.setQuery(QStringLiteral(""));
    URLRequest request(url);
    request.setHTTPMethod(QStringLiteral("POST"));
    request.setValue(ZPUtilityBase::getUserAgent(), QStringLiteral("User-Agent"));
    request.setValue(QStringLiteral("application/x-www-form-urlencoded"), QStringLiteral("Content-Type"));
    request.setHTTPBody(detailsBody(user, password).toUtf8());
    SynchronousWrapper connection;
    if (const auto credentials = ProxyController::wrapperCredentials())
        connection.SetUserName(credentials->userName, credentials->password);
    URLError error;
    const QByteArray body = connection.sendSynchronousRequest(request, &error);
    if (!error.isNull() || body.isEmpty()) {
        trace(QStringLiteral("unable to fetch details from script"));
        trace(QStringLiteral("\ngetZephaneDetailsForUser CGI  sync call  "));
        return false;
    }
    QString unreadable;
    const QVariantMap reply = ZPXMLParserController::firstAttributes(body, &unreadable);
    if (reply.isEmpty()) {
        trace(QStringLiteral("The account service's reply could not be read (%1)").arg(unreadable));
        return false;
    }
    return applyAccountDetails(user, reply);
}

bool AccountServerLookups::applyAccountDetails(const QString &user, const QVariantMap &reply)
{
    if (text(reply, "message") == QLatin1String("FAILURE")) {
        trace(QStringLiteral("Login failed. Error: password do not match"));
        return false;
    }
    const QString status = text(reply, "accstat");
    // The marker lies in the profile's home: it goes with that user's rights, never by name as root.
    if (status != QLatin1String("C"))
        ProfileFileWriter::remove(mProfile, profilePath(QStringLiteral("AccountCanceledFilePath"), mProfile, {user}));
    static const QMap<QString, QString> refusals{
        {QStringLiteral("C"), QStringLiteral("Login failed. Error: account has been canceled")},
        {QStringLiteral("E"), QStringLiteral("Login failed. Error: account has expired")},
        {QStringLiteral("M"), QStringLiteral("Your account is under maintenance.")},
    };
    if (refusals.contains(status)) {
        updateUserInfoWthAccountStatus(status);
        trace(refusals.value(status));
        return false;
    }
    if (status == QLatin1String("Y"))
        updateUserInfoWthAccountStatus(status);

    const QString type = text(reply, "acctype");
    if (type == QLatin1String("ZPSYNC")) {
        mState.serverName = text(reply, "vornsrvrip");
        mState.quotaServerName = withoutWebDavHost(text(reply, "vornwebsrvr"));
    } else if (type == QLatin1String("ZPWIN") || type == QLatin1String("QUARVEL")) {
        mState.quotaServerName = withoutWebDavHost(text(reply, "server5"));
        mState.serverName = text(reply, "server2");
    }
    mState.rebuildUserAtServer(user);
    return true;
}

void AccountServerLookups::updateUserInfoWthAccountStatus(const QString &status)
{
    // Each profile signed in with the account keeps its copy, rewritten with that user's rights.
    if (!ProfileAccountFiles::updateDictionary(
            QStringLiteral("UserInfoPath"), QString(), mAccount,
            [&status](QVariantMap &info) { info.insert(QStringLiteral("accstat"), status); }))
        trace(QStringLiteral("The account information of %1 is not written").arg(mAccount));
}

QString AccountServerLookups::withoutWebDavHost(const QString &quotaServer)
{
    const QString webDav = webDavHost();
    return !webDav.isEmpty() && quotaServer == webDav ? hostPair(1).accountServer : quotaServer;
}

void AccountServerLookups::getServername(const QString &webSite)
{
    // Only the first three pairs move the quota server.
    for (int number = 1; number <= 3; ++number) {
        const HostPair pair = hostPair(number);
        if (!pair.webSite.isEmpty() && webSite == pair.webSite)
            mState.quotaServerName = pair.accountServer;
    }
}

std::optional<QString> AccountServerLookups::getServername1(const QString &accountServer)
{
    for (int number = 1; number <= kHostPairCount; ++number) {
        const HostPair pair = hostPair(number);
        if (!pair.accountServer.isEmpty() && accountServer == pair.accountServer)
            return pair.webSite;
    }
    return std::nullopt;
}

bool AccountServerLookups::isDefaultKeySetForUser(const QString &user) const
{
    const QString path =
        StandardPath::standardize(format(ZPLocalizedString(QStringLiteral("DefaultKeyPath")), {user}));
    return PropertyList::readDictionary(path).value(user).toString() == QLatin1String("DEFAULT");
}

void AccountServerLookups::getLocationAll(const QString &user)
{
    ++mState.getLocationAllCallCount;
    const QByteArray reply = fetch(ZPLocalizedString(QStringLiteral("OlderLocationLookupURL")),
                                   QStringLiteral("/cgi-bin/get_location_all_webdav"),
                                   {{QStringLiteral("user"), user}});
    trace(QStringLiteral("get Location"));
    applyLocationReply(user, QString::fromUtf8(reply));
}

void AccountServerLookups::applyLocationReply(const QString &user, const QString &reply)
{
    const QStringList words = reply.trimmed().split(QLatin1Char(' '));
    const QString domain = ZPLocalizedString(QStringLiteral("OlderSisterDomain"));
    // The fifth word is the quota server: a shorter reply is not a location.
    if (domain.isEmpty() || words.size() < 5 || !words.first().endsWith(QLatin1Char('.') + domain))
        return;
    mState.serverName = words.at(1);
    mState.quotaServerName = withoutWebDavHost(words.at(4));
    mState.rebuildUserAtServer(user);
}

bool AccountServerLookups::fetchServerIP(const QString &user, const QString &password)
{
    if (mState.localServer)
        return true;
    const QByteArray reply = fetch(ZPLocalizedString(QStringLiteral("ServerLookupURL")),
                                   QStringLiteral("/cgi-bin/get_qvorn_server.pl"),
                                   {{QStringLiteral("username"), user}, {QStringLiteral("password"), password}});
    return applyServerLookupReply(user, reply);
}

bool AccountServerLookups::applyServerLookupReply(const QString &user, const QByteArray &reply)
{
    static const qsizetype kServerPrefix = QStringLiteral("Vorn Server Hostname: ").size();
    static const qsizetype kWebPrefix = QStringLiteral("Vorn Web API Hostname: ").size();
    if (reply.isEmpty()) {
        mState.quotaServerName.reset();
    } else {
        const QStringList lines = QString::fromUtf8(reply).split(QLatin1Char('\n'));
        // The prefixes are skipped by length; lines too short to hold them are no answer.
        if (lines.size() >= 2 && lines.at(0).size() > kServerPrefix && lines.at(1).size() > kWebPrefix) {
            mState.serverName = lines.at(0).mid(kServerPrefix).trimmed();
            mState.quotaServerName = lines.at(1).mid(kWebPrefix).trimmed();
        }
    }
    if (mState.serverName.isEmpty())
        return false;
    mState.rebuildUserAtServer(user);
    return true;
}

bool AccountServerLookups::isValidFile(const QString &path)
{
    const QFileInfo info(path);
    return !path.isEmpty() && info.exists() && info.isReadable();
}
