#pragma once

#include "common/foundation/QuarvelScheduleItem.h"
#include "common/platform/FileSideLock.h"

#include <QByteArray>
#include <QList>
#include <QString>

#include <chrono>
#include <functional>
#include <optional>

// The schedule file of one profile: a keyed archive whose "Schedules" entry is the array of that
// profile's schedule items. The windowed application, the monitor and the root engine all rewrite
// it, so every writer holds an exclusive lock on a side file ("<file>.lock") from its read to its
// write: a change made by one of them is never lost to another's older copy.
class QuarvelScheduleFile {
public:
    using Items = QList<QuarvelScheduleItem>;
    static inline const QString kKey = QStringLiteral("Schedules");
    // A schedule list is a few hundred bytes per item; anything far beyond is not one.
    static constexpr qint64 kMaxBytes = 2 * 1024 * 1024;

    // `lockPatience`: how long a change waits for the other writers before it gives up (and says so).
    explicit QuarvelScheduleFile(QString path,
                                 QuarvelScheduleItem::Form form = QuarvelScheduleItem::Form::Engine,
                                 std::chrono::milliseconds lockPatience = FileSideLock::kPatience)
        : mPath(std::move(path)), mForm(form), mLockPatience(lockPatience)
    {
    }
    // The file of a profile, as the root engine touches it: the read, the lock and the write run
    // with that profile user's identity wherever the user could change the way
    // (UserFileIdentity::runForPath).
    QuarvelScheduleFile(QString path, QString profile,
                        QuarvelScheduleItem::Form form = QuarvelScheduleItem::Form::Engine)
        : mPath(std::move(path)), mProfile(std::move(profile)), mForm(form)
    {
    }

    // The file of the signed-in user of this process ("SchedulerSettingsFile", "~" for the home).
    static QString pathForCurrentUser();
    // The file of a profile, as the engine finds it.
    static QString pathForProfile(const QString &profile);

    const QString &path() const { return mPath; }

    // The items; nothing when the file is missing or unreadable, an empty list when the archive
    // has no "Schedules" array. Entries that are not schedule items are left out.
    std::optional<Items> read(QString *error = nullptr) const;
    bool write(const Items &items, QString *error = nullptr) const;
    // Read, change and write under the lock. `change` answers whether to write. False, with the
    // reason in `error`, when nothing was written: the lock was not had in time or the write failed.
    bool update(const std::function<bool(Items &)> &change, QString *error = nullptr) const;

    // The items of an archive's bytes, for readers that fetch the bytes themselves (the engine reads
    // a profile's files through its own checks).
    static std::optional<Items> decode(const QByteArray &bytes, QString *error = nullptr);

    // Holds the side lock while it lives.
    using Lock = FileSideLock;

private:
    static Items itemsOf(const QVariantList &list);
    static QVariantList listOf(const Items &items, QuarvelScheduleItem::Form form);
    QString lockRefusal() const;
    std::optional<Items> readUnlocked(QString *error) const;
    bool writeUnlocked(const Items &items, QString *error) const;

    // Runs the file work with the profile user's identity where runForPath says so.
    bool asProfileUser(const std::function<bool()> &work) const;

    QString mPath;
    QString mProfile;
    QuarvelScheduleItem::Form mForm;
    std::chrono::milliseconds mLockPatience = FileSideLock::kPatience;
};
