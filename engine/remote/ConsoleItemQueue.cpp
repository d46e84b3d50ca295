#include "engine/remote/ConsoleItemQueue.h"

#include "common/account/ZPUtility.h"

#include <QMutexLocker>
#include <optional>

void ConsoleItemQueue::enqueue(const QString &type, const QVariant &data)
{
    QMutexLocker locker(&mItemsLock);
    mItems.append(Item{type, data});
}

bool ConsoleItemQueue::drain(const Sink &sink)
{
    QMutexLocker drainLocker(&mDrainLock);
    for (;;) {
        std::optional<Item> item;
        {
            QMutexLocker locker(&mItemsLock);
            if (mItems.isEmpty())
                return true;
            item = mItems.takeFirst();
        }
        // The sink runs without the item lock: producers keep adding while a drain posts.
        if (!sink(*item))
            return false;
    }
}

int ConsoleItemQueue::size() const
{
    QMutexLocker locker(&mItemsLock);
    return int(mItems.size());
}

QString ConsoleItemQueue::pollingChannel(const QString &type, const QString &account, const QString &machineId,
                                         const QString &profile)
{
    const QString owner = ZPUtility::modifyZephaneUserName(account) + machineId;
    if (type == QLatin1String("LocalBackupSet"))
        return owner + profile + QStringLiteral("LocalBackupSet_") + profile;
    if (type == QLatin1String("OnlineBackupSet"))
        return owner + profile + QStringLiteral("Default BackupSet_") + profile;
    if (type == QLatin1String("Log"))
        return owner + QStringLiteral("_log");
    if (type == QLatin1String("Scheduler"))
        return owner + profile + QStringLiteral("_sch");
    if (type == QLatin1String("Settings"))
        return owner + profile + QStringLiteral("_setting");
    if (type == QLatin1String("AccountStatus"))
        return owner + profile + QStringLiteral("_accstatus");
    if (type == QLatin1String("ArchiveCleanup"))
        return owner + profile + QStringLiteral("_archivecleanup");
    return {};
}

bool ConsoleItemQueue::isWithinLast10Secs(const QDateTime &date, const QDateTime &now)
{
    return date >= now.addSecs(-10) && date <= now;
}
