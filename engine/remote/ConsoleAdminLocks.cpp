#include "engine/remote/ConsoleAdminLocks.h"

#include "engine/foundation/ProfileFiles.h"
#include "engine/foundation/ProfileUserRights.h"
#include "common/foundation/QuarvelScheduleFile.h"
#include "common/platform/PropertyList.h"
#include "engine/remote/RemoteEngineServices.h"
#include "engine/remote/RemoteTrace.h"
#include "engine/runner/QuarvelEngineRunnerServices.h"

#include <QDir>
#include <QFileInfo>

#include <array>

namespace {

constexpr int kLastPosition = 33;

// Lock keys by position; empty positions have none.
constexpr std::array<const char *, kLastPosition + 1> kKeys{
    "chk_cdp",      "chk_7dayalert", "chk_pwroff",        "chk_wake",           "chk_asksave",       "chk_update",
    "chk_autopause", nullptr,        nullptr,             "exclude",            "nxttrftimeDB",      "freqDB",
    "cutoffDB",     "emailDB",       "desknotiDB",        "missschDB",          "nxttrftimeLB",      "freqLB",
    "cutoffLB",     "emailLB",       "desknotiLB",        "missschLB",          "Default BackupSet", "LocalBackupSet",
    "arch_cleanup", "fail_val",      nullptr,             "verify_bkset",       "stop_schedule_backup", "notify_missing",
    "chk_multiupld", "start_monitor", "use_menuicons",    "show_hidden"};

bool locked(const QVariantMap &locks, const char *key)
{
    return locks.value(QLatin1String(key)).toLongLong() != 0;
}

} // namespace

ConsoleAdminLocks::ConsoleAdminLocks(QString profile, QString account)
    : mProfile(std::move(profile))
    , mAccount(std::move(account))
    , mPath(QuarvelEngineRunnerServices::profilePath(QStringLiteral("lockDetailsPath"), mProfile, {mAccount}))
    , mNotificationPath(QuarvelEngineRunnerServices::profilePath(QStringLiteral("NotificationDetailsRootFilePath"), mProfile, {mAccount}))
{
}

QVariantMap ConsoleAdminLocks::lockState(const QString &lockString)
{
    QVariantMap locks;
    for (qsizetype i = 0; i < lockString.size() && i <= kLastPosition; ++i)
        if (kKeys[size_t(i)])
            locks.insert(QLatin1String(kKeys[size_t(i)]), lockString[i].isDigit() ? lockString[i].digitValue() : 0);
    return locks;
}

QVariantMap ConsoleAdminLocks::lockSettings(const QString &positions, bool lock)
{
    QVariantMap locks;
    for (const QString &element : positions.split(QLatin1Char(','))) {
        bool ok = false;
        const int position = element.trimmed().toInt(&ok);
        if (ok && position >= 0 && position <= kLastPosition && kKeys[size_t(position)])
            locks.insert(QLatin1String(kKeys[size_t(position)]), lock);
    }
    return locks;
}

QString ConsoleAdminLocks::tabOfKey(const QString &key)
{
    if (key.endsWith(QLatin1String("LB")) || key.endsWith(QLatin1String("DB")))
        return QStringLiteral("sch");
    if (key == QLatin1String("LocalBackupSet") || key == QLatin1String("Default BackupSet"))
        return QStringLiteral("bck");
    if (key == QLatin1String("exclude"))
        return QStringLiteral("exc");
    if (key == QLatin1String("arch_cleanup"))
        return QStringLiteral("periodic_Cleanup");
    return QStringLiteral("set");
}

bool ConsoleAdminLocks::accepts(const std::optional<QVariantMap> &locks, const QString &key, const QString &backupSet)
{
    if (!locks)
        return true;
    QString lockKey = key;
    if (!backupSet.isEmpty())
        lockKey += backupSet == QLatin1String("LocalBackupSet") ? QStringLiteral("LB") : QStringLiteral("DB");
    if (lockKey == QLatin1String("slide_pcnotuse") || lockKey == QLatin1String("slide_pcuse") ||
        lockKey == QLatin1String("slide_throttle"))
        return !locked(*locks, "chk_autopause");
    if (lockKey == QLatin1String("cmb_cdp"))
        return !locked(*locks, "chk_cdp");
    if (lockKey == QLatin1String("lst_partexclude"))
        return !locked(*locks, "exclude");
    if (lockKey == QLatin1String("cmb_7dayalert"))
        return !locked(*locks, "chk_7dayalert");
    return locks->value(lockKey).toLongLong() == 0;
}

bool ConsoleAdminLocks::asUser(const std::function<bool()> &work) const
{
    return runWithProfileUserRights(mProfile, work);
}

std::optional<QVariantMap> ConsoleAdminLocks::read() const
{
    bool found = false;
    const QVariantMap locks = ProfileFiles::readDictionary(mPath, mProfile, &found);
    if (!found)
        return std::nullopt;
    return locks;
}

bool ConsoleAdminLocks::write(const QVariantMap &locks) const
{
    return asUser([&] {
        QDir().mkpath(QFileInfo(mPath).absolutePath());
        const QuarvelScheduleFile::Lock lock(mPath);
        return PropertyList::write(mPath, locks);
    });
}

bool ConsoleAdminLocks::merge(const QVariantMap &locks) const
{
    return asUser([&] {
        QDir().mkpath(QFileInfo(mPath).absolutePath());
        const QuarvelScheduleFile::Lock lock(mPath);
        QVariantMap stored = PropertyList::readDictionary(mPath);
        for (auto it = locks.cbegin(); it != locks.cend(); ++it)
            stored.insert(it.key(), it.value());
        return PropertyList::write(mPath, stored);
    });
}

void ConsoleAdminLocks::tell(const QString &tab) const
{
    const auto services = RemoteEngineServices::installed();
    if (!services)
        return;
    services->sendToProfile({{QStringLiteral("type"), QStringLiteral("RemoteManage")},
                             {QStringLiteral("data"), QVariantMap{{QStringLiteral("ChannelType"), QStringLiteral("UpdateLockDetails")},
                                                                  {QStringLiteral("profile"), mProfile},
                                                                  {QStringLiteral("UserName"), mAccount},
                                                                  {QStringLiteral("tabType"), tab}}}},
                            100, mProfile, mAccount, false);
}

void ConsoleAdminLocks::tellApplicationPerKey(const QVariantMap &locks) const
{
    for (auto it = locks.cbegin(); it != locks.cend(); ++it)
        tell(tabOfKey(it.key()));
}

void ConsoleAdminLocks::tellApplicationAllTabs() const
{
    tell(QStringLiteral("AllTabs"));
}

bool ConsoleAdminLocks::storeNotificationSwitch(const QVariant &value) const
{
    return asUser([&] {
        QDir().mkpath(QFileInfo(mNotificationPath).absolutePath());
        const QuarvelScheduleFile::Lock lock(mNotificationPath);
        QVariantMap file = PropertyList::readDictionary(mNotificationPath);
        if (value.isValid() && !value.toString().isEmpty())
            file.insert(QStringLiteral("adminNotificationEnableState"), value.toString().toLongLong());
        return PropertyList::write(mNotificationPath, file);
    });
}
