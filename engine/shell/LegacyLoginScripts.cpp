#include "engine/shell/LegacyLoginScripts.h"

#include "engine/foundation/ProfileFiles.h"
#include "common/foundation/QuarvelScheduleFile.h"
#include "common/logging/ZPBackupProgressLogger.h"
#include "common/logging/ZPLogger.h"
#include "engine/operations/QuarvelSSLTunnel.h"
#include "common/platform/PropertyList.h"
#include "common/platform/SafeFile.h"
#include "common/platform/ZPLocalizedString.h"
#include "engine/shell/ProfileFileWriter.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QUrl>

namespace {

void trace(const QString &line, bool flush = true)
{
    ZPBackupProgressLogger::progressLogger()->logDaemonTrace(line, flush);
}

QString readText(const QString &path, bool *exists)
{
    QFile file(path);
    *exists = file.open(QIODevice::ReadOnly);
    return *exists ? QString::fromUtf8(file.readAll()) : QString();
}

// The configured port as an engine argument, whether the table holds the number or the argument.
QString configuredPort(const QString &key)
{
    const QString value = ZPLocalizedString(key);
    return value.startsWith(QLatin1String("--")) ? value : QStringLiteral("--port=") + value;
}

const QString kFallBack = QStringLiteral(
    "Primary connection has failed. Switching to alternate connection. Reason : Connection may fail if the "
    "firewall settings do not allow necessary privileges for the application to run.");

} // namespace

LegacyLoginScripts::LegacyLoginScripts(AccountServerState &state, Settings settings)
    : mState(state), mSettings(std::move(settings))
{
}

qint64 LegacyLoginScripts::minutesSince(const QDateTime &time) const
{
    return time.secsTo(mSettings.clock()) / 60;
}

QString LegacyLoginScripts::localUserAtServer(const QString &user) const
{
    return QStringLiteral("%1@localhost::zephane").arg(user);
}

bool LegacyLoginScripts::isLoginSuccess() const
{
    trace(QStringLiteral("Start of isLoginSuccess  "));
    bool exists = false;
    const QString text = readText(mSettings.loginOutputPath, &exists);
    if (!exists)
        return false;
    for (const QString &line : text.split(QLatin1Char('\n'))) {
        if (!line.startsWith(QLatin1String("_exit_cleanup")))
            continue;
        const QStringList parts = line.split(QStringLiteral("_exit_cleanup(code="));
        if (parts.size() < 2)
            continue;
        bool number = false;
        const int code = parts.at(1).split(QLatin1Char(',')).first().toInt(&number);
        return number && code == 0;
    }
    return false;
}

bool LegacyLoginScripts::isVornLoginSuccess() const
{
    trace(QStringLiteral("Start of isLoginSuccess  "), false);
    bool exists = false;
    const QString text = readText(mSettings.loginOutputPath, &exists);
    if (!exists)
        return false;
    const QStringList lines = text.split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    if (text.contains(QLatin1String("@ERROR: Connection failed. Reason: failed to establish user root")) ||
        text.contains(QLatin1String("@ERROR: Connection failed. Reason: failed to locate server root"))) {
        trace(text);
        return false;
    }
    if (!lines.isEmpty() && lines.first().startsWith(QLatin1String("connection established")))
        return true;
    if (text.contains(QLatin1String("@ERROR: protocol version mismatch"))) {
        const QString message = QStringLiteral("You are currently using an older version of the application. "
                                               "Download and install the latest version from ") +
                                QUrl(ZPLocalizedString(QStringLiteral("WebSiteURL"))).host();
        ZPLogger::logDaemonSession(message);
        trace(message);
        return false;
    }
    if (text.contains(QLatin1String("account has been cancelled")))
        trace(ZPLocalizedString(QStringLiteral("Unable to connect to Quarvel. Reason: account '%@' has been canceled."))
                  .replace(QLatin1String("%@"), mSettings.currentZephaneUserName),
              false);
    return false;
}

bool LegacyLoginScripts::loginTry(const QString &user, int attempt)
{
    mSettings.killPrevious();
    if (attempt >= 3 && mState.useSSL) {
        ZPLogger::logDaemonSession(kFallBack);
        mState.useSSL = false;
        QVariantMap preferences = PropertyList::readDictionary(mSettings.preferenceFile);
        preferences.insert(QStringLiteral("SKeyL"), false);
        QString error;
        if (!SafeFile::replace(mSettings.preferenceFile, PropertyList::toData(preferences), 0644, &error))
            trace(QStringLiteral("%1 is not written: %2").arg(mSettings.preferenceFile, error));
    }
    // The password reaches the engine in its environment only; no shell reads the command.
    const QMap<QString, QString> environment{{QStringLiteral("PATH"), QStringLiteral("/usr/bin:/bin")},
                                             {QStringLiteral("RSYNC_PASSWORD"), mSettings.scriptPassword}};
    const bool tunnel = mState.useSSL;
    QStringList arguments{QStringLiteral("-n"), QStringLiteral("-vvv"), QStringLiteral("-t"), QStringLiteral("-z"),
                          QStringLiteral("--timeout=60")};
    if (tunnel)
        arguments << QStringLiteral("--port=%1").arg(QuarvelSSLTunnel::ports().accept) << localUserAtServer(user);
    else
        arguments << configuredPort(QStringLiteral("NonSSLPort"))
                  << QStringLiteral("%1@%2::zephane").arg(user, mState.serverName);
    trace(QStringLiteral("\"%1\" %2 > \"%3\"")
              .arg(mSettings.enginePath, arguments.join(QLatin1Char(' ')), mSettings.loginOutputPath));
    QFile::remove(mSettings.loginOutputPath);
    if (tunnel && !mSettings.launchTunnel()) {
        trace(QStringLiteral("The SSL tunnel could not be started"));
    } else if (mSettings.loginRun) {
        mSettings.loginRun(arguments, environment);
    }
    if (tunnel)
        mSettings.stopTunnel();
    return isLoginSuccess();
}

bool LegacyLoginScripts::isValidUser(const QString &user)
{
    if (mState.isVornUser) {
        if (!user.isEmpty())
            makeScriptCallPerDay(user);
        return true;
    }
    for (int attempt = 0; attempt < 6; ++attempt) {
        if (loginTry(user, attempt))
            return true;
        const auto last = mScriptCalledUserDict.constFind(user);
        const bool due = last == mScriptCalledUserDict.constEnd() ? mState.getLocationAllCallCount == 0
                                                                   : minutesSince(*last) > 1;
        if (!due || mSettings.daemonStartedWithin5mins())
            continue;
        trace(QStringLiteral("Calling login script before schedule backup from isValidUser %1").arg(user));
        if (mSettings.detailsCall)
            mSettings.detailsCall(user, mSettings.scriptPassword);
        mScriptCalledUserDict.insert(user, mSettings.clock());
        const QString rule = mState.useSSL ? mState.userAtServer : localUserAtServer(user);
        const QString matched = updateSchedules(user, rule, true);
        if (matched.isNull() || !mSettings.loginDetailsPath)
            continue;
        const QString file = mSettings.loginDetailsPath(matched);
        bool exists = false;
        QVariantMap details = readDetailsFile(file, &exists);
        if (!exists)
            continue;
        details.insert(QStringLiteral("UserAtServer"), rule);
        if (mState.quotaServerName)
            details.insert(QStringLiteral("quotaServername"), *mState.quotaServerName);
        details.insert(QStringLiteral("serverName"), mState.serverName);
        const std::optional<QString> site =
            mState.quotaServerName ? AccountServerLookups::getServername1(*mState.quotaServerName) : std::nullopt;
        if (site && !mState.serverName.isEmpty())
            details.insert(*site, mState.serverName);
        if (mState.quotaServerName && !mState.serverName.isEmpty())
            details.insert(mState.serverName, *mState.quotaServerName);
        if (site)
            details.insert(user, *site);
        writeDetailsFile(file, details);
    }
    return false;
}

bool LegacyLoginScripts::isValidVornUser()
{
    mState.useSSL = false;
    bool exists = false;
    const QString local = readText(mSettings.localServerFile, &exists);
    mState.localServer = exists && local != QLatin1String("zephane") && local != QLatin1String("vorn");
    mPortArgument = mState.localServer ? QStringLiteral("--port=873")
                                       : QStringLiteral("--port=%1").arg(mSettings.vornServerPort);
    AccountServerLookups(mState, mSettings.currentZephaneUserName, QString()).getServername(mState.serverName);
    trace(QStringLiteral("gServerName in Validation:%1").arg(mState.serverName));
    if (mState.serverName.isEmpty()) {
        mIsValidUser = false;
        return false;
    }
    mState.userAtServer = mSettings.currentZephaneUserName + QLatin1Char('@') + mState.serverName +
                          QStringLiteral("::zephane");
    QFile::remove(mSettings.loginOutputPath);
    trace(QStringLiteral("loginSuccess :YES"));
    return true;
}

QString LegacyLoginScripts::updateSchedules(const QString &user, const QString &userAtServer, bool withFixes)
{
    if (mSettings.scheduleFile.isEmpty() || !QFileInfo::exists(mSettings.scheduleFile))
        return QString();
    QString matched;
    QString error;
    const bool written = QuarvelScheduleFile(mSettings.scheduleFile, mSettings.scheduleProfile).update(
        [&](QuarvelScheduleFile::Items &items) {
            for (QuarvelScheduleItem &item : items) {
                if (item.username().section(QStringLiteral(": "), 0, 0) == user) {
                    item.setUserAtServer(userAtServer);
                    item.setServerName(mState.serverName);
                    item.setQuotaServerName(mState.quotaServerName.value_or(QString()));
                    matched = item.quarvelUserName();
                }
                if (!withFixes || item.processReferenceFile().contains(QLatin1String("/Users/")))
                    continue;
                const QString moved = mSettings.consoleUserHome + item.processReferenceFile();
                if (!mSettings.consoleUserHome.isEmpty() && QFileInfo(moved).isFile())
                    item.setProcessReferenceFile(moved);
                if (!item.username().contains(QLatin1String(": ")))
                    item.setUsername(item.username() + QStringLiteral(": ") + mSettings.consoleUserName);
            }
            return true;
        },
        &error);
    if (!written)
        trace(QStringLiteral("Schedule list not updated: %1").arg(error));
    return matched;
}

bool LegacyLoginScripts::makeScriptCall(const QString &user)
{
    if (mScriptCall)
        return true;
    mScriptCall = true;
    const auto last = mScriptCalledUserDict.constFind(user);
    bool old = false;
    if (last != mScriptCalledUserDict.constEnd()) {
        trace(QStringLiteral("makeScriptCall %1 dictionaryDate %2").arg(user, last->toString(Qt::ISODate)));
        trace(QStringLiteral("makeScriptCall %1 calenderDate %2").arg(user, mSettings.clock().toString(Qt::ISODate)));
        old = minutesSince(*last) > 59;
    }
    const bool due = (last == mScriptCalledUserDict.constEnd() && mState.getLocationAllCallCount == 0) || old ||
                     mSpecialErrorOnAccountMove;
    if (!due || mSettings.daemonStartedWithin5mins())
        return true;
    mSpecialErrorOnAccountMove = false;
    trace(QStringLiteral("Calling login script from makeScriptCall %1").arg(user));
    const bool ok = mSettings.detailsCall && mSettings.detailsCall(user, mSettings.scriptPassword);
    mScriptCalledUserDict.insert(user, mSettings.clock());
    if (!ok) {
        trace(QStringLiteral("makeScriptCall %1").arg(user));
        return false;
    }
    const QString matched =
        updateSchedules(user, mState.useSSL ? mState.userAtServer : localUserAtServer(user), false);
    if (!matched.isNull() && mSettings.loginDetailsPath) {
        const QString file = mSettings.loginDetailsPath(matched);
        bool exists = false;
        const QVariantMap details = readDetailsFile(file, &exists);
        if (exists) {
            writeLoginDetails(details, file, user);
            writeLoginDetails(details, mSettings.lastLoginDetailsPath, user);
        }
    }
    return true;
}

bool LegacyLoginScripts::makeScriptCallPerDay(const QString &user)
{
    if (mScriptCall)
        return true;
    mScriptCall = true;
    const auto last = mScriptCalledUserDictPerday.constFind(user);
    bool old = false;
    if (last != mScriptCalledUserDictPerday.constEnd()) {
        trace(QStringLiteral("makeScriptCallPerDay mScriptCalledUserDictPerday %1 userName: %2")
                  .arg(last->toString(Qt::ISODate), user));
        trace(QStringLiteral("makeScriptCallPerDay %1 calenderDate %2")
                  .arg(user, mSettings.clock().toString(Qt::ISODate)));
        old = minutesSince(*last) > 1440;
    }
    const bool due =
        (last == mScriptCalledUserDictPerday.constEnd() && mState.getLocationAllCallCount == 0) || old;
    if (!due || mSettings.daemonStartedWithin5mins())
        return true;
    const QDateTime noted = mSettings.clock();
    trace(QStringLiteral("Calling login script before schedule backup from makeScriptCallPerDay %1").arg(user));
    if (!mSettings.detailsCall || !mSettings.detailsCall(user, mSettings.scriptPassword)) {
        trace(QStringLiteral("getZephaneDetailsForUser is NO "));
        return false;
    }
    trace(QStringLiteral("makeScriptCallPerDay"));
    mScriptCalledUserDictPerday.insert(user, noted);
    const QString matched =
        updateSchedules(user, mState.useSSL ? mState.userAtServer : localUserAtServer(user), true);
    if (!matched.isNull() && mSettings.loginDetailsPath) {
        const QString file = mSettings.loginDetailsPath(matched);
        bool exists = false;
        const QVariantMap details = readDetailsFile(file, &exists);
        if (exists) {
            const QString rule = mState.isVornUser || !mState.useSSL ? mState.userAtServer : localUserAtServer(user);
            writeDetails(details, file, user, rule);
        }
    }
    return true;
}

void LegacyLoginScripts::writeLoginDetails(const QVariantMap &details, const QString &file, const QString &user)
{
    writeDetails(details, file, user,
                 mState.useSSL || mState.isVornUser ? mState.userAtServer : localUserAtServer(user));
}

void LegacyLoginScripts::writeDetails(QVariantMap details, const QString &file, const QString &user,
                                      const QString &userAtServer)
{
    if (file.isEmpty())
        return;
    details.insert(QStringLiteral("UserAtServer"), userAtServer);
    if (mState.quotaServerName)
        details.insert(QStringLiteral("quotaServername"), *mState.quotaServerName);
    else if (details.contains(QStringLiteral("quotaServername")))
        mState.quotaServerName = details.value(QStringLiteral("quotaServername")).toString();
    details.insert(QStringLiteral("serverName"), mState.serverName);
    const QString quota = mState.quotaServerName.value_or(QString());
    if (const std::optional<QString> site = AccountServerLookups::getServername1(quota))
        details.insert(*site, mState.serverName);
    if (mState.quotaServerName)
        details.insert(mState.serverName, *mState.quotaServerName);
    else if (details.contains(mState.serverName))
        mState.quotaServerName = details.value(mState.serverName).toString();
    if (mState.quotaServerName) {
        if (const std::optional<QString> site = AccountServerLookups::getServername1(*mState.quotaServerName))
            details.insert(user, *site);
    }
    writeDetailsFile(file, details);
}

QVariantMap LegacyLoginScripts::readDetailsFile(const QString &file, bool *exists) const
{
    if (!mSettings.scheduleProfile.isEmpty())
        return ProfileFiles::readDictionary(file, mSettings.scheduleProfile, exists);
    *exists = QFileInfo::exists(file);
    return PropertyList::readDictionary(file);
}

void LegacyLoginScripts::writeDetailsFile(const QString &file, const QVariantMap &details) const
{
    // Owner-only: the details carry the account's scrambled password.
    QString error;
    const bool written = mSettings.scheduleProfile.isEmpty()
                             ? SafeFile::replace(file, PropertyList::toData(details), 0600, &error)
                             : ProfileFileWriter::write(mSettings.scheduleProfile, file, PropertyList::toData(details));
    if (!written)
        trace(QStringLiteral("%1 is not written: %2").arg(file, error));
}
