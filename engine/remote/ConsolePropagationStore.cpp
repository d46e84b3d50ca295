#include "engine/remote/ConsolePropagationStore.h"

#include "engine/foundation/ProfileFiles.h"
#include "engine/foundation/ProfileUserRights.h"
#include "common/foundation/QuarvelScheduleFile.h"
#include "common/platform/PropertyList.h"
#include "common/platform/ZPLocalizedString.h"
#include "engine/remote/RemoteTrace.h"
#include "engine/runner/QuarvelEngineRunnerServices.h"

#include <QDir>
#include <QFileInfo>

namespace {

QString keyOf(ConsolePropagationStore::Kind kind)
{
    switch (kind) {
    case ConsolePropagationStore::Kind::Items:
        return QStringLiteral("PropagationDetails");
    case ConsolePropagationStore::Kind::AdminItems:
        return QStringLiteral("AdminConsolePropagationDetails");
    case ConsolePropagationStore::Kind::WebSocket:
        break;
    }
    return QStringLiteral("WebsockPropagationDetails");
}

} // namespace

ConsolePropagationStore::ConsolePropagationStore(QString profile, QString account, Kind kind)
    : mProfile(std::move(profile)), mAccount(std::move(account)), mKind(kind)
{
    const QString key = keyOf(kind);
    // A table without the key names no file: nothing is ever recorded, so nothing is new twice.
    if (ZPLocalizedString(key) != key)
        mPath = QuarvelEngineRunnerServices::profilePath(key, mProfile, {});
}

QString ConsolePropagationStore::storeKey(const QString &key, const QString &backupSet) const
{
    QString stored = key;
    if (mKind == Kind::WebSocket && key == QLatin1String("lock"))
        stored = QStringLiteral("lockinfo");
    if (backupSet.isEmpty())
        return stored;
    const bool local = backupSet == QLatin1String("LocalBackupSet") ||
                       (mKind == Kind::WebSocket && backupSet == QStringLiteral("LocalBackupSet_") + mProfile);
    return stored + (local ? QStringLiteral("LB") : QStringLiteral("DB"));
}

bool ConsolePropagationStore::asUser(const std::function<bool()> &work) const
{
    return runWithProfileUserRights(mProfile, work);
}

bool ConsolePropagationStore::accept(const QString &key, qint64 stamp, const QString &backupSet) const
{
    if (mPath.isEmpty()) {
        remoteTrace(QStringLiteral("Propagated change of %1 refused: no store for user %2 profile %3").arg(key, mAccount, mProfile));
        return false;
    }
    const QString stored = storeKey(key, backupSet);
    bool accepted = false;
    asUser([&] {
        QDir().mkpath(QFileInfo(mPath).absolutePath());
        const QuarvelScheduleFile::Lock lock(mPath);
        QVariantMap file = PropertyList::readDictionary(mPath);
        QVariantMap entry = file.value(mAccount).toMap();
        if (entry.contains(stored) && entry.value(stored).toString().toLongLong() >= stamp)
            return true;
        entry.insert(stored, mKind == Kind::WebSocket ? QVariant(stamp) : QVariant(QString::number(stamp)));
        file.insert(mAccount, entry);
        accepted = PropertyList::write(mPath, file);
        return accepted;
    });
    return accepted;
}

ConsolePropagationStore::Sight ConsolePropagationStore::sight() const
{
    if (mPath.isEmpty())
        return Sight::Missing;
    const auto content = ProfileFiles::read(mPath, mProfile);
    if (content.missing)
        return Sight::Missing;
    const QVariant root = content.ok() ? PropertyList::fromData(content.bytes) : QVariant();
    if (root.typeId() != QMetaType::QVariantMap)
        return Sight::Unreadable;
    return root.toMap().contains(mAccount) ? Sight::Known : Sight::NoEntry;
}
