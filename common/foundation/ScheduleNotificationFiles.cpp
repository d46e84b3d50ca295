#include "common/foundation/ScheduleNotificationFiles.h"

#include "common/foundation/QuarvelScheduleFile.h"
#include "common/platform/PropertyList.h"
#include "common/platform/StandardPath.h"
#include "common/platform/StringFormat.h"
#include "common/platform/ZPLocalizedString.h"

#include <QDir>
#include <QFileInfo>
#include <QRegularExpression>

#include <functional>

namespace ScheduleNotificationFiles {

namespace {

const QString kDesktop = QStringLiteral("desktopNotfnState");
const QString kStartMissed = QStringLiteral("startMissedJobState");
const QString kRestoreDesktop = QStringLiteral("desktopNotfnStateOfRestore");
const QString kRestoreStartMissed = QStringLiteral("restoreStartMissedJobState");

QString accountFile(const char *key, const QString &account)
{
    return StandardPath::standardize(StringFormat::format(ZPLocalizedString(QLatin1String(key)), {account}));
}

// Read, change and write under the file's side lock; `change` answers whether to write.
bool update(const QString &path, const std::function<bool(QVariantMap &, bool exists)> &change)
{
    if (path.isEmpty())
        return false;
    QDir().mkpath(QFileInfo(path).absolutePath());
    const QuarvelScheduleFile::Lock lock(path);
    const bool exists = QFileInfo::exists(path);
    QVariantMap values = PropertyList::readDictionary(path);
    if (!change(values, exists))
        return false;
    return PropertyList::write(path, values);
}

// A backup job's keys and the shared desktop and missed-job keys.
void insertBackupKeys(QVariantMap &file, int kind, const Notification &values)
{
    const EmailKeys keys = emailKeys(kind);
    file.insert(keys.enabled, values.email ? 1 : 0);
    file.insert(keys.addresses, values.addresses);
    file.insert(keys.notifyMe, values.notifyMe);
    file.insert(kDesktop, values.desktop ? 1 : 0);
    file.insert(kStartMissed, values.startMissed ? 1 : 0);
}

void copyIfPresent(const QVariantMap &from, QVariantMap &to, const QString &key)
{
    if (from.contains(key))
        to.insert(key, from.value(key));
}

} // namespace

bool desktopNoticeWanted(const QVariantMap &details, bool restore)
{
    const QString &key = restore ? kRestoreDesktop : kDesktop;
    return !details.contains(key) || details.value(key).toInt() != 0;
}

EmailKeys emailKeys(int kind)
{
    switch (kind) {
    case Local:
        return {QStringLiteral("emailEnableStateOfLocal"), QStringLiteral("emailIDsOfLocal"),
                QStringLiteral("notifyMeOfLocal")};
    case NetworkDrive:
        return {QStringLiteral("emailEnableStateOfNetworkDrive"), QStringLiteral("emailIDsOfNetworkDrive"),
                QStringLiteral("notifyMeOfNetworkDrive")};
    case Restore:
        return {QStringLiteral("emailEnableStateOfRestore"), QStringLiteral("emailIDsOfRestore"),
                QStringLiteral("notifyMeOfRestore")};
    default:
        return {QStringLiteral("emailEnableState"), QStringLiteral("emailIDs"), QStringLiteral("notifyMe")};
    }
}

std::optional<CutOffKeys> cutOffKeys(int kind)
{
    switch (kind) {
    case Online:
        return CutOffKeys{QStringLiteral("EnableCutoffTimeKey"), QStringLiteral("CutoffTimeKey")};
    case Local:
        return CutOffKeys{QStringLiteral("LocalEnableCutoffTimeKey"), QStringLiteral("LocalCutoffTimeKey")};
    case NetworkDrive:
        return CutOffKeys{QStringLiteral("NetworkDriveEnableCutoffTimeKey"), QStringLiteral("NetworkDriveCutoffTimeKey")};
    default:
        return std::nullopt;
    }
}

QString notificationDetailsPath(const QString &account)
{
    return accountFile("NotificationDetailsFilePath", account);
}

QString cutOffPath(const QString &account)
{
    return accountFile("NotificationDetailsRootFilePath", account);
}

QVariantMap creationValues()
{
    return {{QStringLiteral("emailEnableState"), 0},
            {kDesktop, 1},
            {kStartMissed, 1},
            {QStringLiteral("emailEnableStateOfLocal"), 0},
            {QStringLiteral("emailEnableStateOfNetworkDrive"), 0},
            {QStringLiteral("emailIDs"), QString()},
            {QStringLiteral("emailIDsOfLocal"), QString()},
            {QStringLiteral("emailIDsOfNetworkDrive"), QString()}};
}

std::optional<Notification> read(const QString &path, int kind)
{
    if (!QFileInfo::exists(path))
        return std::nullopt;
    const QVariantMap file = PropertyList::readDictionary(path);
    const EmailKeys keys = emailKeys(kind);
    Notification shown;
    shown.email = file.value(keys.enabled).toLongLong() != 0;
    shown.addresses = file.value(keys.addresses).toString();
    shown.notifyMe = file.value(keys.notifyMe).toLongLong();
    // The desktop box shows what the monitor does: notices unless saved off.
    if (kind == Restore) {
        shown.desktop = file.size() == 4 || file.size() == 5 || desktopNoticeWanted(file, true);
        shown.startMissed = file.value(kRestoreStartMissed).toLongLong() != 0;
    } else {
        shown.desktop = desktopNoticeWanted(file, false);
        shown.startMissed = file.value(kStartMissed).toLongLong() == 1;
    }
    return shown;
}

bool write(const QString &path, int kind, const Notification &values)
{
    return update(path, [&](QVariantMap &file, bool exists) {
        if (!exists) {
            file = creationValues();
            return true;
        }
        const EmailKeys keys = emailKeys(kind);
        if (kind != Restore) {
            insertBackupKeys(file, kind, values);
            return true;
        }
        QVariantMap rebuilt{{keys.enabled, values.email ? 1 : 0},
                            {keys.addresses, values.addresses},
                            {keys.notifyMe, values.notifyMe},
                            {kRestoreDesktop, values.desktop ? 1 : 0},
                            {kRestoreStartMissed, values.startMissed ? 1 : 0}};
        const EmailKeys online = emailKeys(Online);
        copyIfPresent(file, rebuilt, online.enabled);
        copyIfPresent(file, rebuilt, online.addresses);
        copyIfPresent(file, rebuilt, kDesktop);
        rebuilt.insert(online.notifyMe, file.value(online.notifyMe, values.notifyMe));
        rebuilt.insert(kStartMissed, file.value(kStartMissed, 1));
        const EmailKeys local = emailKeys(Local);
        if (file.contains(local.enabled) && file.contains(kDesktop) && file.contains(local.notifyMe) &&
            file.contains(local.addresses)) {
            copyIfPresent(file, rebuilt, local.enabled);
            copyIfPresent(file, rebuilt, local.addresses);
            copyIfPresent(file, rebuilt, local.notifyMe);
        } else {
            // The local keys are the local job's own; a restore's controls never stand for them.
            const QVariantMap fresh = creationValues();
            rebuilt.insert(local.enabled, file.value(local.enabled, fresh.value(local.enabled)));
            rebuilt.insert(local.addresses, file.value(local.addresses, fresh.value(local.addresses)));
            copyIfPresent(file, rebuilt, local.notifyMe);
            if (!rebuilt.contains(kDesktop))
                rebuilt.insert(kDesktop, fresh.value(kDesktop));
        }
        const EmailKeys drive = emailKeys(NetworkDrive);
        copyIfPresent(file, rebuilt, drive.enabled);
        copyIfPresent(file, rebuilt, drive.addresses);
        copyIfPresent(file, rebuilt, drive.notifyMe);
        file = rebuilt;
        return true;
    });
}

bool writeOnline(const QString &path, const Notification &values)
{
    return update(path, [&](QVariantMap &file, bool) {
        insertBackupKeys(file, Online, values);
        return true;
    });
}

void copyOnlineToNetworkDrive(const QString &detailsPath, const QString &cutOffPath)
{
    update(detailsPath, [](QVariantMap &file, bool exists) {
        if (!exists || file.isEmpty())
            return false;
        const EmailKeys online = emailKeys(Online);
        const EmailKeys drive = emailKeys(NetworkDrive);
        file.insert(drive.enabled, file.value(online.enabled).toLongLong());
        file.insert(drive.addresses, file.value(online.addresses).toString());
        file.insert(drive.notifyMe, file.value(online.notifyMe).toLongLong());
        file.insert(kDesktop, file.value(kDesktop).toLongLong());
        file.insert(kStartMissed, 1);
        return true;
    });
    update(cutOffPath, [](QVariantMap &file, bool) {
        const auto online = cutOffKeys(Online);
        const auto drive = cutOffKeys(NetworkDrive);
        file.insert(drive->enabled, file.value(online->enabled).toBool());
        if (file.contains(online->time))
            file.insert(drive->time, file.value(online->time));
        return true;
    });
}

QDateTime fiveInTheMorning(const QDateTime &now)
{
    return QDateTime(now.toLocalTime().date(), QTime(5, 0, 0));
}

std::optional<CutOff> cutOffIn(QVariantMap &values, int kind, const QDateTime &now, bool *changed)
{
    const auto keys = cutOffKeys(kind);
    if (changed)
        *changed = false;
    if (!keys)
        return std::nullopt;
    CutOff cutOff;
    cutOff.enabled = values.value(keys->enabled).toLongLong() == 1;
    const QDateTime stored = values.value(keys->time).toDateTime();
    if (cutOff.enabled && stored.isValid()) {
        // Dates come back from the file in UTC; the cut-off is a time of the user's day.
        cutOff.time = stored.toLocalTime();
        return cutOff;
    }
    cutOff.time = fiveInTheMorning(now);
    values.insert(keys->time, cutOff.time);
    if (changed)
        *changed = true;
    return cutOff;
}

std::optional<CutOff> readCutOff(const QString &path, int kind, const QDateTime &now)
{
    if (!cutOffKeys(kind) || !QFileInfo::exists(path))
        return std::nullopt;
    std::optional<CutOff> shown;
    update(path, [&](QVariantMap &file, bool) {
        bool changed = false;
        shown = cutOffIn(file, kind, now, &changed);
        return changed;
    });
    return shown;
}

bool writeCutOff(const QString &path, int kind, const CutOff &cutOff)
{
    const auto keys = cutOffKeys(kind);
    if (!keys)
        return false;
    return update(path, [&](QVariantMap &file, bool exists) {
        if (!exists) {
            for (const int first : {Local, Online}) {
                const auto pair = cutOffKeys(first);
                file.insert(pair->enabled, cutOff.enabled);
                file.insert(pair->time, cutOff.time);
            }
        }
        file.insert(keys->enabled, cutOff.enabled);
        file.insert(keys->time, cutOff.time);
        return true;
    });
}

bool mergeIntoExisting(const QString &path, const QVariantMap &values)
{
    if (!QFileInfo::exists(path))
        return false;
    return update(path, [&](QVariantMap &file, bool exists) {
        if (!exists)
            return false;
        for (auto it = values.cbegin(); it != values.cend(); ++it)
            file.insert(it.key(), it.value());
        return true;
    });
}

bool isValidEmail(const QString &text)
{
    static const QRegularExpression pattern(QStringLiteral("^[A-Z0-9._%+-]+@[A-Z0-9.-]+\\.[A-Z0-9]{2,64}$"),
                                            QRegularExpression::CaseInsensitiveOption);
    return pattern.match(text).hasMatch();
}

std::optional<int> firstInvalidAddress(QString &field)
{
    field.replace(QLatin1Char(';'), QLatin1Char(','));
    const QStringList parts = field.split(QLatin1Char(','));
    for (int i = 0; i < parts.size(); ++i) {
        const QString &part = parts.at(i);
        qsizetype start = 0;
        while (start < part.size() && (part.at(start) == QLatin1Char(' ') || part.at(start) == QLatin1Char('\t')))
            ++start;
        if (!isValidEmail(part.mid(start)))
            return i;
    }
    return std::nullopt;
}

} // namespace ScheduleNotificationFiles
