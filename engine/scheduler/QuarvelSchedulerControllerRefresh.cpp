// The daily refresh of an account's details before its scheduled job, and the backup-details
// mark of a scheduled run.
#include "engine/scheduler/QuarvelSchedulerController.h"

#include "common/account/RemoteManageSignInKeys.h"
#include "common/account/ZPUtility.h"
#include "common/categories/ZephaneExtension.h"
#include "engine/foundation/ProfileAccountFiles.h"
#include "engine/foundation/ProfileCopies.h"
#include "engine/foundation/ProfileFiles.h"
#include "engine/foundation/ProfileUserRights.h"
#include "common/logging/ZPBackupProgressLogger.h"
#include "common/logging/ZPLoggerSupport.h"
#include "common/network/DomainResponseHandler.h"
#include "common/network/ProxyController.h"
#include "common/network/SynchronousWrapper.h"
#include "engine/operations/QuarvelSignInDetails.h"
#include "common/platform/FileModes.h"
#include "common/platform/PropertyList.h"
#include "common/platform/SafeFile.h"
#include "common/platform/StandardPath.h"
#include "common/platform/SystemLocations.h"
#include "common/platform/ZPLocalizedString.h"
#include "engine/scheduler/SchedulerEngineServices.h"
#include "common/script/ScriptController.h"
#include "common/utility/ZPUtilityBase.h"
#include "common/utility/ZPXMLParserController.h"
#include "common/utility/urlEncode.h"

#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>
#include <QUrl>

namespace {

void scheduleTrace(const QString &message)
{
    ZPBackupProgressLogger::progressLogger()->logScheduleTrace(message, true);
}

void daemonTrace(const QString &message)
{
    ZPBackupProgressLogger::progressLogger()->logDaemonTrace(message, true);
}

QString format(const QString &pattern, const QVariantList &args)
{
    return ZPLoggerSupport::stringWithFormat(pattern, args);
}

QString machinePath(const QString &key, const QVariantList &args = {})
{
    return StandardPath::standardize(format(ZPLocalizedString(key), args));
}

// A path below the profile's home: "~" or a leading "%@" is the home.
QString profilePath(const QString &key, const QString &profile, const QVariantList &args = {})
{
    const QString value = ZPLocalizedString(key);
    if (value.startsWith(QLatin1Char('~')))
        return StandardPath::standardize(
            format(SystemLocations::expandTildeForProfile(value, profile), args));
    QVariantList all{SystemLocations::homeDirectoryForProfile(profile)};
    all.append(args);
    return StandardPath::standardize(format(value, all));
}

// A settings dictionary rewritten whole; a link at the path is refused and the owner kept.
bool writeDictionary(const QString &path, const QVariantMap &dictionary)
{
    QString error;
    if (SafeFile::replace(path, PropertyList::toData(dictionary), 0600, &error))
        return true;
    scheduleTrace(QStringLiteral("%1 is not written: %2").arg(path, error));
    return false;
}

QString text(const QVariantMap &reply, const char *key)
{
    return reply.value(QLatin1String(key)).toString();
}

constexpr qint64 kRefreshMinutes = 1440;

// "SKeyL" of the engine preferences: rsync-type transfers go through the local SSL tunnel.
bool isUsingSSL()
{
    return PropertyList::readDictionary(machinePath(QStringLiteral("DeamonPreferencePath")))
        .value(QStringLiteral("SKeyL"))
        .toBool();
}

// The sister service's WebDAV host is no quota server: its web host serves the account scripts.
QString withoutWebDavHost(const QString &quotaServer)
{
    const QString webDav = ZPLocalizedString(QStringLiteral("OlderWebDavHost"));
    if (webDav.isEmpty() || quotaServer != webDav)
        return quotaServer;
    return QUrl(ZPLocalizedString(QStringLiteral("OlderLocationLookupURL"))).host();
}

// The sign-in files name hosts as keys of their own; a reply's text becomes such a key only when
// it reads as a host name, so it can never replace a field of the files.
bool isHostKey(const QString &name)
{
    static const QRegularExpression host(QStringLiteral("^[A-Za-z0-9-]+(\\.[A-Za-z0-9-]+)+(:[0-9]+)?$"));
    return name == QLatin1String("localhost") || host.match(name).hasMatch();
}

} // namespace

bool QuarvelSchedulerController::makeScriptCallPerDay()
{
    if (mIsScriptCalled)
        return true;
    mIsScriptCalled = true;
    const QString user = considered().user;
    const QDateTime current = now();
    bool due = true;
    {
        std::lock_guard lock(mLock);
        const auto last = mScriptCalledUserDictPerday.constFind(user);
        if (last != mScriptCalledUserDictPerday.constEnd()) {
            due = last->secsTo(current) / 60 > kRefreshMinutes;
            scheduleTrace(format(QStringLiteral("Script details: %@ exist for user: %@"),
                                 {last->toString(Qt::ISODate), user}));
            scheduleTrace(format(QStringLiteral("Script called for user: %@ on calenderDate %@"),
                                 {user, current.toString(Qt::ISODate)}));
        }
    }
    const bool recentStart = mServices && mServices->isDaemonStartedWithin5mins();
    scheduleTrace(format(QStringLiteral("is Daemon started within 5mins: %hhd"), {recentStart ? 1 : 0}));
    if (!due || recentStart)
        return true;
    scheduleTrace(format(
        QStringLiteral("Calling login script before schedule backup from makeScriptCallPerDay: %@"), {user}));
    if (!callUserScriptAndUpdateUserDetails()) {
        scheduleTrace(QStringLiteral("callUserScriptAndUpdateUserDetails is NO "));
        return false;
    }
    scheduleTrace(format(QStringLiteral("Successfully called script per day for user: %@"), {user}));
    std::lock_guard lock(mLock);
    mScriptCalledUserDictPerday.insert(user, current);
    return true;
}

QString QuarvelSchedulerController::scriptPassword() const
{
    const Considered c = considered();
    const QVariantMap details = QuarvelSignInDetails::read(c.user, c.profile);
    const QString stored = details.value(QStringLiteral("QuarvelPassword")).toString();
    return stored.isEmpty() ? QString() : decryptedString(stored);
}

bool QuarvelSchedulerController::callUserScriptAndUpdateUserDetails()
{
    const Considered c = considered();
    if (!DomainResponseHandler::isValidResponse()) {
        daemonTrace(QStringLiteral("Proxy Failure:call user details script failed in schedularcontroller"));
        return false;
    }
    scheduleTrace(QStringLiteral("Calling user details script"));
    QUrl url(ZPLocalizedString(QStringLiteral("AccountServerURL")));
    url.setPath(QStringLiteral("/cgi-bin/v1/user-details.cgi"));
    url.setQuery(QStringLiteral(""));
    URLRequest request(url);
    request.setHTTPMethod(QStringLiteral("POST"));
    request.setValue(ZPUtilityBase::getUserAgent(), QStringLiteral("User-Agent"));
    request.setValue(QStringLiteral("application/x-www-form-urlencoded"), QStringLiteral("Content-Type"));
    request.setHTTPBody(
        format(QStringLiteral("username=%@&password=%@"),
               {ScriptController::formValue(c.user), ScriptController::formValue(scriptPassword())})
            .toUtf8());
    SynchronousWrapper connection;
    if (const auto credentials = ProxyController::wrapperCredentials())
        connection.SetUserName(credentials->userName, credentials->password);
    URLError error;
    const QByteArray body = connection.sendSynchronousRequest(request, &error);
    if (!error.isNull() || body.isEmpty()) {
        scheduleTrace(
            format(QStringLiteral("Unable to fetch details from script %@"), {error.localizedDescription()}) +
            QStringLiteral("\ngetZephaneDetailsForUser CGI  sync call  "));
        return false;
    }
    QString unreadable;
    QVariantMap reply = ZPXMLParserController::firstAttributes(body, &unreadable);
    if (reply.isEmpty()) {
        scheduleTrace(format(QStringLiteral("The account service's reply could not be read (%@)"), {unreadable}));
        return false;
    }
    scheduleTrace(urlEncode::encodePerRequirement(
        QString::fromUtf8(QJsonDocument(QJsonObject::fromVariantMap(reply)).toJson(QJsonDocument::Compact))));

    if (text(reply, "cnfgstatus") == QLatin1String("M")) {
        updateUserInfo(QStringLiteral("cnfgstatus"), QStringLiteral("M"));
        reply.insert(QStringLiteral("accstat"), QStringLiteral("M"));
    }
    if (text(reply, "message") == QLatin1String("FAILURE")) {
        if (text(reply, "desc") == QLatin1String("passwords do not match"))
            scheduleTrace(QStringLiteral("Login failed. Error: password do not match"));
        else
            scheduleTrace(format(QStringLiteral("Login failed wiht error: %@"), {text(reply, "desc")}));
        return false;
    }
    if (!isAccountLoggedInSuccessfully(reply)) {
        // A blocked or cancelled account must prove this computer again at its next sign-in.
        if (text(reply, "block_flag") == QLatin1String("Y") || text(reply, "accstat") == QLatin1String("C"))
            ZPUtilityBase::updateTrustInfoForUser(c.user, QVariant());
        return false;
    }
    if (text(reply, "accstat") == QLatin1String("Y")) {
        updateUserInfo(QStringLiteral("accstat"), QStringLiteral("Y"));
        writeChangedRemoteManageIPToLoginPlist(reply);
    }
    writeDeduplicationFlowValueIfItIsEnabledInLogin(reply);
    updateQuotaPostScriptCall(reply);
    updateUserDataAndCurrentSchedularPlist(getUpdatedUserDetailsInfo(reply));
    return true;
}

bool QuarvelSchedulerController::isAccountLoggedInSuccessfully(const QVariantMap &reply)
{
    const QString user = considered().user;
    const QString status = text(reply, "accstat");
    if (status != QLatin1String("C")) {
        // The markers lie in the profile's home: they go with that user's rights, never by name as root.
        const QString profile = considered().profile;
        for (const QString &key : {QStringLiteral("AccountCanceledFilePath"), QStringLiteral("EmailNotificationAccountCanceledFilePath")}) {
            const QString marker = profilePath(key, profile, {user});
            runWithProfileUserRights(profile, [&] { return QFile::remove(marker); });
        }
    }
    if (status == QLatin1String("C")) {
        updateUserInfo(QStringLiteral("accstat"), status);
        scheduleTrace(QStringLiteral("Login failed. Error: account has been canceled"));
        return false;
    }
    if (status == QLatin1String("E")) {
        updateUserInfo(QStringLiteral("accstat"), status);
        scheduleTrace(QStringLiteral("Login failed. Error: account has expired"));
        return false;
    }
    if (status == QLatin1String("M")) {
        updateUserInfo(QStringLiteral("accstat"), status);
        scheduleTrace(QStringLiteral("Your account is under maintenance."));
        return false;
    }
    return true;
}

void QuarvelSchedulerController::updateUserInfo(const QString &key, const QString &value)
{
    // Every profile signed in with the account keeps its copy; one that has none gets none.
    ProfileAccountFiles::updateDictionary(QStringLiteral("UserInfoPath"), QString(), considered().user,
                                          [&](QVariantMap &info) { info.insert(key, value); });
}

void QuarvelSchedulerController::writeChangedRemoteManageIPToLoginPlist(const QVariantMap &reply)
{
    const Considered c = considered();
    const QString lastPath = profilePath(QStringLiteral("LastUserLoginDetailsFilePath"), c.profile);
    const QString loginPath = profilePath(QStringLiteral("LoginDetailsFilePath"), c.profile, {c.user});
    QVariantMap last = ProfileFiles::readDictionary(lastPath, c.profile);
    QVariantMap login = ProfileFiles::readDictionary(loginPath, c.profile);
    QVariantMap info = ProfileAccountFiles::dictionary(QStringLiteral("UserInfoPath"), c.profile, c.user);
    if (last.value(QStringLiteral("QuarvelUsername")).toString() != c.user)
        return;
    const auto differs = [&](const QString &key) {
        const QString wanted = text(reply, key.toUtf8().constData());
        return last.value(key).toString() != wanted || login.value(key).toString() != wanted ||
               info.value(key).toString() != wanted;
    };
    const auto copyKeys = [&] {
        for (const auto &[replyKey, signInKey] : remoteManageSignInKeys()) {
            if (!reply.contains(replyKey))
                continue;
            last.insert(signInKey, reply.value(replyKey));
            login.insert(signInKey, reply.value(replyKey));
            info.insert(replyKey, reply.value(replyKey));
        }
    };
    bool changed = false;
    for (const QString &key : {QStringLiteral("remote_manage_server_https"),
                               QStringLiteral("parent_remote_manage_server_https")}) {
        if (reply.contains(key) && differs(key)) {
            ZPBackupProgressLogger::progressLogger()->logRemoteTrace(
                format(key.startsWith(QLatin1String("parent"))
                           ? QStringLiteral(
                                 "Changes Found In Parent Remote Manage Ip for User = %@ Profile = %@\n")
                           : QStringLiteral("Changes Found In Remote Manage Ip for User = %@ Profile = %@\n"),
                       {c.user, c.profile}),
                true);
            copyKeys();
            changed = true;
        }
    }
    if (!changed)
        return;
    writeDictionary(lastPath, last);
    writeDictionary(loginPath, login);
    ProfileAccountFiles::updateDictionary(QStringLiteral("UserInfoPath"), c.profile, c.user,
                                          [&info](QVariantMap &kept) { kept = info; });
    if (mServices)
        mServices->checkForRemoteManageIpChangeWithUserInfo(last, c.profile);
}

void QuarvelSchedulerController::writeDeduplicationFlowValueIfItIsEnabledInLogin(const QVariantMap &reply)
{
    const Considered c = considered();
    const ProfileFiles::Content override = ProfileFiles::read(
        profilePath(QStringLiteral("DedupFlowOverridePath"), c.profile, {c.user}), c.profile, 64);
    const QString forced = override.ok() ? QString::fromUtf8(override.bytes).trimmed() : QString();
    bool wanted =
        forced.isEmpty()
            ? text(reply, "dedup_enabled") == QLatin1String("1") ||
                  text(reply, "dedup_enabled").compare(QLatin1String("true"), Qt::CaseInsensitive) == 0
            : forced == QLatin1String("1");
    // The profile's own file: read as the profile's user wrote it, written with that user's rights.
    const QString path = profilePath(QStringLiteral("DeduplicationSettingFilePath"), c.profile, {c.user});
    bool exists = false;
    const QVariantMap settings = ProfileFiles::readDictionary(path, c.profile, &exists);
    const bool optimizeCpu = settings.value(QStringLiteral("OptimizeCpu")).toBool();
    if (optimizeCpu)
        wanted = false;
    if ((exists && settings.value(QStringLiteral("deduplicationEnabled")).toBool() == wanted) ||
        (!exists && !wanted))
        return;
    runWithProfileUserRights(c.profile, [&] {
        return FileModes::makeFolder(QFileInfo(path).absolutePath(), 0700) &&
               writeDictionary(path, {{QStringLiteral("OptimizeCpu"), optimizeCpu},
                                      {QStringLiteral("deduplicationEnabled"), wanted}});
    });

    QString devicePath = machinePath(QStringLiteral("DeviceInfoPath"), {c.user});
    if (!QFile::exists(devicePath))
        devicePath = machinePath(QStringLiteral("RootDeviceInfoPath"));
    if (!QFile::exists(devicePath))
        return;
    daemonTrace(QStringLiteral(
        "--- Sending Deduplication message from ScheduledController to DaemonController ----"));
    if (mServices)
        mServices->deduplicationCheckMethodWithDetails(
            {{QStringLiteral("Profile"), c.profile},
             {QStringLiteral("UserName"), c.user},
             {QStringLiteral("Deduplication"), wanted},
             {QStringLiteral("DeviceId"),
              PropertyList::readDictionary(devicePath).value(QStringLiteral("device_id"))}});
}

void QuarvelSchedulerController::updateQuotaPostScriptCall(const QVariantMap &reply)
{
    const QString user = considered().user;
    const double total = reply.value(QStringLiteral("quota")).toString().toDouble() * (1.0 / 1048576.0);
    double used = reply.value(QStringLiteral("quota_used")).toString().toDouble() * (1.0 / 1048576.0);
    if (!(used > 0))
        used = 0;
    ZPBackupProgressLogger::progressLogger()->logScheduleTrace(
        QStringLiteral("Updating Quota details post schedule script call"), false);
    // Every copy the account's profiles keep, each with its user's rights.
    const QString key = QStringLiteral("UserDetailsPath");
    for (const QString &profile : ProfileAccountFiles::profilesOf(user)) {
        QVariantMap details = ProfileAccountFiles::dictionary(key, profile, user);
        details.insert(QStringLiteral("TOTALQUOTASIZE"), encryptedString(QString::asprintf("%lf", total)));
        details.insert(QStringLiteral("USEDQUOTASIZE"), encryptedString(QString::asprintf("%lf", used)));
        ProfileAccountFiles::writeDictionary(key, profile, user, details);
    }
}

QVariantMap QuarvelSchedulerController::getUpdatedUserDetailsInfo(const QVariantMap &reply) const
{
    QVariantMap server;
    for (const char *key : {"serverName", "serverIP", "quotaServerName", "userAtServer", "vornwebsrvr",
                            "vornwebsrvrip", "vornsrvr", "datacenter"})
        server.insert(QLatin1String(key), QString(QStringLiteral("")));
    const QString type = text(reply, "acctype");
    if (type == QLatin1String("ZPSYNC")) {
        server.insert(QStringLiteral("serverIP"), text(reply, "vornsrvrip"));
        server.insert(QStringLiteral("serverName"), text(reply, "vornsrvr"));
        server.insert(QStringLiteral("vornsrvr"), text(reply, "vornsrvr"));
        server.insert(QStringLiteral("vornwebsrvr"), text(reply, "vornwebsrvr"));
        server.insert(QStringLiteral("quotaServerName"), withoutWebDavHost(text(reply, "vornwebsrvrip")));
        server.insert(QStringLiteral("vornwebsrvrip"), text(reply, "vornwebsrvrip"));
        server.insert(QStringLiteral("datacenter"), text(reply, "datacenter"));
    } else if (type == QLatin1String("ZPWIN") || type == QLatin1String("QUARVEL")) {
        server.insert(QStringLiteral("quotaServerName"), withoutWebDavHost(text(reply, "server5")));
        server.insert(QStringLiteral("serverName"), text(reply, "server2"));
    }
    const QString name = server.value(QStringLiteral("serverName")).toString();
    if (!name.isEmpty())
        server.insert(QStringLiteral("userAtServer"), considered().user + QLatin1Char('@') +
                                                          (isUsingSSL() ? QStringLiteral("localhost") : name) +
                                                          QStringLiteral("::zephane"));
    return server;
}

void QuarvelSchedulerController::updateUserDataAndCurrentSchedularPlist(const QVariantMap &server)
{
    scheduleTrace(QStringLiteral("updating user details fetched from script call"));
    const Considered c = considered();
    const QString userAtServer = isUsingSSL() ? c.user + QStringLiteral("@localhost::zephane")
                                              : server.value(QStringLiteral("userAtServer")).toString();
    bool found = false;
    updateItems(c.profile, [&](Items &items) {
        for (Item &item : items) {
            QString name = item.username();
            const qsizetype cut = name.indexOf(QStringLiteral(": "));
            if (cut >= 0)
                name = name.left(cut);
            if (name == c.user) {
                // A reply that names no server leaves the item's as they were.
                if (!userAtServer.isEmpty())
                    item.setUserAtServer(userAtServer);
                if (const QString s = server.value(QStringLiteral("serverName")).toString(); !s.isEmpty())
                    item.setServerName(s);
                if (const QString q = server.value(QStringLiteral("quotaServerName")).toString(); !q.isEmpty())
                    item.setQuotaServerName(q);
                found = true;
            }
            item = withCompletedPaths(item, c.profile);
        }
        return true;
    });
    if (found)
        updateUserLoginDetailsPlist(server);
}

void QuarvelSchedulerController::updateUserLoginDetailsPlist(const QVariantMap &server)
{
    const Considered c = considered();
    const QString loginPath = profilePath(QStringLiteral("LoginDetailsFilePath"), c.profile, {c.user});
    const QString lastPath = profilePath(QStringLiteral("LastUserLoginDetailsFilePath"), c.profile);
    bool loginExists = false;
    bool lastExists = false;
    QVariantMap login = ProfileFiles::readDictionary(loginPath, c.profile, &loginExists);
    QVariantMap last = ProfileFiles::readDictionary(lastPath, c.profile, &lastExists);
    const auto value = [&server](const char *key) { return server.value(QLatin1String(key)).toString(); };
    // Both sign-in files get the same entries; an empty text never replaces a known one.
    const auto both = [&](const QString &key, const QString &entry) {
        if (key.isEmpty() || entry.isEmpty())
            return;
        login.insert(key, entry);
        last.insert(key, entry);
    };
    const auto alias = [&](const QString &host, const QString &entry) {
        if (isHostKey(host))
            both(host, entry);
    };

    both(QStringLiteral("UserAtServer"), isUsingSSL() ? c.user + QStringLiteral("@localhost::zephane")
                                                      : value("userAtServer"));
    QString quota = value("quotaServerName");
    if (!quota.isEmpty())
        both(QStringLiteral("quotaServername"), quota);
    else
        quota = login.value(QStringLiteral("quotaServername")).toString();
    QString storage = value("serverName");
    QVariantMap info;
    if (!storage.isEmpty()) {
        both(QStringLiteral("serverName"), storage);
        both(QStringLiteral("serverIP"), value("serverIP"));
        both(QStringLiteral("webServerName"), quota);
        alias(storage, value("vornsrvr"));
        alias(quota, value("vornwebsrvr"));
        both(c.user, storage);
        info.insert(QStringLiteral("vornsrvrip"), value("serverIP"));
        for (const char *key : {"vornwebsrvrip", "vornsrvr", "vornwebsrvr", "datacenter"})
            info.insert(QLatin1String(key), value(key));
    } else {
        storage = login.value(QStringLiteral("serverName")).toString();
    }
    if (const QString site = ZPUtility::getServername1(value("quotaServerName")); !site.isNull())
        alias(site, storage);
    if (quota.isEmpty() && !storage.isEmpty())
        quota = login.value(storage).toString();
    if (!quota.isEmpty()) {
        if (const QString site = ZPUtility::getServername1(quota); !site.isNull())
            both(c.user, site);
    }
    // Owner-only, as the application writes them: they carry the account's scrambled password.
    if (loginExists)
        writeDictionary(loginPath, login);
    if (lastExists)
        writeDictionary(lastPath, last);
    for (auto it = info.begin(); it != info.end();)
        it = it.value().toString().isEmpty() ? info.erase(it) : std::next(it);
    if (!info.isEmpty())
        ProfileAccountFiles::updateDictionary(QStringLiteral("UserInfoPath"), c.profile, c.user,
                                              [&info](QVariantMap &kept) { kept.insert(info); });
}

void QuarvelSchedulerController::setBackupUserDetailPlist()
{
    const Considered c = considered();
    const QString path = machinePath(QStringLiteral("LDBDetailsFilePath"), {c.user});
    if (!QFile::exists(path))
        return;
    QVariantMap details = PropertyList::readDictionary(path);
    details.insert(QStringLiteral("BKPTimestamp"), now().toString(Qt::ISODate));
    details.insert(QStringLiteral("IsScheduleBackupRun"), true);
    details.insert(QStringLiteral("ISAutosyncEnabled"), QuarvelSignInDetails::userSettings(c.user, c.profile)
                                                            .value(QStringLiteral("AutomaticSync"))
                                                            .toBool());
    if (writeDictionary(path, details))
        ProfileCopies::listingDetails(c.user, details);
}
