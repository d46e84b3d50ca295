#include "common/foundation/QuarvelScheduleFile.h"

#include "common/categories/MyExtensions.h"
#include "common/platform/KeyedArchive.h"
#include "common/platform/PathSetting.h"
#include "common/platform/StandardPath.h"
#include "common/platform/SystemLocations.h"
#include "common/platform/UserFileIdentity.h"
#include "common/platform/ZPLocalizedString.h"

#include <QFileInfo>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

const QString kKeyName = QStringLiteral("SchedulerSettingsFile");

// A path that is not absolute is no file: it would land below the working folder.
bool isPlaced(const QString &path)
{
    return path.startsWith(QLatin1Char('/'));
}

} // namespace

QString QuarvelScheduleFile::lockRefusal() const
{
    return QStringLiteral("the schedule list %1 was not free within %2 seconds (another program kept it locked)")
        .arg(mPath)
        .arg(double(mLockPatience.count()) / 1000.0, 0, 'g', 3);
}

QString QuarvelScheduleFile::pathForCurrentUser()
{
    const QString value = ZPLocalizedString(kKeyName);
    // Without a home "~" stays: no file then, never one below the working folder.
    return PathSetting::placedOrEmpty(StandardPath::standardize(StandardPath::expandTilde(value)), kKeyName, value);
}

QString QuarvelScheduleFile::pathForProfile(const QString &profile)
{
    const QString value = ZPLocalizedString(kKeyName);
    const QString expanded = SystemLocations::expandTildeForProfile(value, profile);
    // A profile without a home has no file of its own.
    if (expanded.startsWith(QLatin1Char('~')))
        return QString();
    return StandardPath::standardize(expanded);
}

QuarvelScheduleFile::Items QuarvelScheduleFile::itemsOf(const QVariantList &list)
{
    Items items;
    for (const QVariant &entry : list) {
        if (auto item = QuarvelScheduleItem::decode(entry))
            items.append(*item);
    }
    return items;
}

QVariantList QuarvelScheduleFile::listOf(const Items &items, QuarvelScheduleItem::Form form)
{
    QVariantList list;
    for (const QuarvelScheduleItem &item : items)
        list.append(QVariant::fromValue(item.encode(form)));
    return list;
}

std::optional<QuarvelScheduleFile::Items> QuarvelScheduleFile::decode(const QByteArray &bytes, QString *error)
{
    if (bytes.size() > kMaxBytes) {
        if (error)
            *error = QStringLiteral("the schedule list is too large");
        return std::nullopt;
    }
    const auto top = KeyedArchive::unarchive(bytes, error);
    if (!top)
        return std::nullopt;
    const QVariant list = top->value(kKey);
    if (list.typeId() != QMetaType::QVariantList)
        return Items();
    return itemsOf(list.toList());
}

std::optional<QuarvelScheduleFile::Items> QuarvelScheduleFile::readUnlocked(QString *error) const
{
    if (!isPlaced(mPath))
        return std::nullopt;
    QString why;
    const std::optional<QVariantList> list = initWithContentsOfArchivedFile(mPath, kKey, &why, kMaxBytes);
    if (!list) {
        if (error)
            *error = QStringLiteral("not a readable schedule list: %1").arg(why);
        return std::nullopt;
    }
    return itemsOf(*list);
}

bool QuarvelScheduleFile::writeUnlocked(const Items &items, QString *error) const
{
    return writeToArchivedFile(listOf(items, mForm), mPath, kKey, error);
}

bool QuarvelScheduleFile::asProfileUser(const std::function<bool()> &work) const
{
    return mProfile.isEmpty() ? work() : UserFileIdentity::runForPath(mPath, mProfile, work);
}

std::optional<QuarvelScheduleFile::Items> QuarvelScheduleFile::read(QString *error) const
{
    std::optional<Items> items;
    asProfileUser([&] {
        items = readUnlocked(error);
        return true;
    });
    return items;
}

bool QuarvelScheduleFile::write(const Items &items, QString *error) const
{
    if (!isPlaced(mPath))
        return false;
    return asProfileUser([&] {
        const Lock lock(mPath, mLockPatience);
        if (!lock.locked()) {
            if (error)
                *error = lockRefusal();
            return false;
        }
        return writeUnlocked(items, error);
    });
}

bool QuarvelScheduleFile::update(const std::function<bool(Items &)> &change, QString *error) const
{
    if (!isPlaced(mPath)) {
        if (error)
            *error = QStringLiteral("the schedule list has no place (\"%1\")").arg(mPath);
        return false;
    }
    return asProfileUser([&] {
        const Lock lock(mPath, mLockPatience);
        if (!lock.locked()) {
            if (error)
                *error = lockRefusal();
            return false;
        }
        Items items = readUnlocked(nullptr).value_or(Items());
        if (!change(items))
            return true;
        return writeUnlocked(items, error);
    });
}
