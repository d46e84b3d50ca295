#include "common/foundation/BandwidthSettingsStore.h"

#include "common/foundation/QuarvelScheduleFile.h"
#include "common/logging/ZPBackupProgressLogger.h"
#include "common/platform/PropertyList.h"
#include "common/platform/StandardPath.h"
#include "common/platform/ZPLocalizedString.h"

#include <QDir>
#include <QFileInfo>

namespace {

std::optional<QVariantMap> readRoot(const QString &path)
{
    const QVariant root = PropertyList::read(path);
    if (root.metaType().id() != QMetaType::QVariantMap)
        return std::nullopt;
    return root.toMap();
}

bool writeRoot(const QString &path, const QVariantMap &root)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    return PropertyList::write(path, root);
}

qint64 number(const QVariantMap &entry, const QString &key, qint64 absent)
{
    const QVariant value = entry.value(key);
    return value.isValid() ? value.toLongLong() : absent;
}

void store(QVariantMap &entry, const BandwidthSettingsStore::Values &v, bool allFour)
{
    entry.insert(BandwidthSettingsStore::kEnable, v.autoPause);
    if (allFour || v.autoPause) {
        entry.insert(BandwidthSettingsStore::kIdle, v.idle);
        entry.insert(BandwidthSettingsStore::kInUse, v.inUse);
    }
    if (allFour || !v.autoPause)
        entry.insert(BandwidthSettingsStore::kThrottle, v.throttle);
}

} // namespace

BandwidthSettingsStore::BandwidthSettingsStore(QString path, QString account, bool vornUser)
    : mPath(std::move(path)), mAccount(std::move(account)), mVornUser(vornUser)
{
}

QString BandwidthSettingsStore::profilePath()
{
    return StandardPath::standardize(ZPLocalizedString(QStringLiteral("ProfileDaemonPreferencePath")));
}

BandwidthSettingsStore::Values BandwidthSettingsStore::valuesOf(const QVariantMap &entry)
{
    Values v;
    v.throttle = number(entry, kThrottle, 100);
    v.inUse = number(entry, kInUse, 25);
    v.idle = number(entry, kIdle, 100);
    v.autoPause = entry.value(kEnable).toBool();
    return v;
}

BandwidthSettingsStore::Values BandwidthSettingsStore::stored() const
{
    return valuesOf(readRoot(mPath).value_or(QVariantMap()).value(mAccount).toMap());
}

BandwidthSettingsStore::Values BandwidthSettingsStore::load() const
{
    const QuarvelScheduleFile::Lock lock(mPath);
    std::optional<QVariantMap> root = readRoot(mPath);
    if (!root && QFileInfo::exists(mPath)) {
        // Never replace what cannot be read: it may be another program's half-written file.
        ZPBackupProgressLogger::progressLogger()->logAppInterfaceTrace(
            QStringLiteral("Bandwidth settings file is not a dictionary: %1").arg(mPath), true);
        return Values();
    }
    QVariantMap snapshot = root.value_or(QVariantMap());
    const QVariant own = mAccount.isEmpty() ? QVariant() : snapshot.value(mAccount);
    std::optional<QVariantMap> entry;
    if (own.metaType().id() == QMetaType::QVariantMap)
        entry = own.toMap();
    if (!entry && root && (root->size() == 4 || (!mVornUser && root->size() == 5))) {
        QVariantMap flat = *root;
        if (!mVornUser && root->size() == 5) {
            const qint64 idle = number(flat, kIdle, 0);
            flat.insert(kIdle, flat.value(kThrottle));
            flat.insert(kThrottle, idle);
            flat.insert(kInUse, idle);
        }
        if (!mAccount.isEmpty()) {
            snapshot.insert(mAccount, flat);
            writeRoot(mPath, snapshot);
        }
        entry = flat;
    }
    const bool write = !entry || !root;
    const Values v = valuesOf(entry.value_or(QVariantMap()));
    if (write && !mAccount.isEmpty()) {
        QVariantMap fresh = entry.value_or(QVariantMap());
        store(fresh, v, true);
        snapshot.insert(mAccount, fresh);
        writeRoot(mPath, snapshot);
    } else if (entry && entry->isEmpty() && !mAccount.isEmpty()) {
        snapshot.insert(mAccount, QVariantMap{{QStringLiteral("SKeyL"), true}});
        writeRoot(mPath, snapshot);
    }
    return v;
}

BandwidthSettingsStore::Saved BandwidthSettingsStore::save(const Values &values) const
{
    Saved saved;
    if (mAccount.isEmpty())
        return saved;
    const QuarvelScheduleFile::Lock lock(mPath);
    const bool existed = QFileInfo::exists(mPath);
    std::optional<QVariantMap> root = existed ? readRoot(mPath) : QVariantMap();
    QVariantMap entry = root ? root->value(mAccount).toMap() : QVariantMap();
    if (number(entry, kEnable, 0) != qint64(values.autoPause))
        saved.switchChanged = saved.changed = true;
    if (values.autoPause)
        saved.changed = saved.changed || number(entry, kIdle, 0) != values.idle || number(entry, kInUse, 0) != values.inUse;
    else
        saved.changed = saved.changed || number(entry, kThrottle, 0) != values.throttle;
    if (!root) {
        ZPBackupProgressLogger::progressLogger()->logAppInterfaceTrace(
            QStringLiteral("Bandwidth settings not saved: %1 is not a dictionary").arg(mPath), true);
        return saved;
    }
    store(entry, values, false);
    root->insert(mAccount, entry);
    saved.written = writeRoot(mPath, *root);
    return saved;
}

BandwidthSettingsStore::Values BandwidthSettingsStore::loadForMonitor() const
{
    const QuarvelScheduleFile::Lock lock(mPath);
    const std::optional<QVariantMap> root = readRoot(mPath);
    if (root)
        return valuesOf(mAccount.isEmpty() ? *root : root->value(mAccount).toMap());
    const Values v;
    if (QFileInfo::exists(mPath))
        return v;
    QVariantMap fresh;
    store(fresh, v, true);
    writeRoot(mPath, mAccount.isEmpty() ? fresh : QVariantMap{{mAccount, fresh}});
    return v;
}

bool BandwidthSettingsStore::saveForMonitor(const Values &values) const
{
    const QuarvelScheduleFile::Lock lock(mPath);
    const bool existed = QFileInfo::exists(mPath);
    std::optional<QVariantMap> root = existed ? readRoot(mPath) : QVariantMap();
    if (!root)
        return false;
    if (mAccount.isEmpty()) {
        store(*root, values, false);
    } else {
        QVariantMap entry = root->value(mAccount).toMap();
        store(entry, values, false);
        root->insert(mAccount, entry);
    }
    return writeRoot(mPath, *root);
}
