#pragma once

#include <QByteArray>
#include <QString>

#include <functional>
#include <mutex>
#include <optional>
#include <vector>

#include <sys/stat.h>

// The checksums of a backup's files kept with each file's identity (device, inode, size, and
// modification and change times to the nanosecond), so a file whose identity did not change since
// it was last hashed is not read again. The change time catches a rewrite whose modification time
// was set back. One file per backup (account, computer, source and place) in
// the user's cache folder, owner-only, written whole under a new name and renamed over the old
// one. Its records are sorted and looked up where they lie (mapped, not read into memory). A run
// that adds little to a large file writes what it adds as a sorted delta beside it (at most
// kMostDeltas, together a quarter of the file), so a backup of many runs does not write the whole
// file again at each run's end. Records not met for kStaleDays go, and the files never hold more
// than kMostRecords; engines of
// one backup that save at once merge under a lock instead of losing one another's records.
// Safe to use from several threads.
class QvornHashCache {
public:
    static constexpr int kStaleDays = 45;
    static constexpr qsizetype kMostRecords = 4 * 1024 * 1024;

    QvornHashCache() = default;
    ~QvornHashCache();
    QvornHashCache(const QvornHashCache &) = delete;
    QvornHashCache &operator=(const QvornHashCache &) = delete;

    // The file of one backup in `folder`, which is made (owner-only) when it is missing; a
    // missing or unusable file is an empty cache, and nothing is kept where the folder cannot be
    // made or is not this user's own. The names are only hashed into the file's name.
    void open(const QString &folder, const QStringList &backupNames);
    // The state folder: $QVORN_STATE_DIR, else "qvornutil" in the user's cache folder
    // ($XDG_CACHE_HOME, else "$HOME/.cache"); empty without any of them (no cache is kept).
    static QString defaultFolder();

    // The hexadecimal MD5 kept for this identity; empty when none is.
    QString md5Of(const struct stat &st) const;
    // Keeps the checksum of the content the file had at this identity.
    void remember(const struct stat &st, const QString &md5Hex);
    // Writes what was met or learned in this run into the file; false when it could not.
    bool save();

    bool isOpen() const { return !mPath.isEmpty(); }
    QString path() const { return mPath; }

    struct Record {
        quint64 device = 0;
        quint64 inode = 0;
        qint64 size = 0;
        qint64 mtimeNs = 0;
        qint64 ctimeNs = 0;
        unsigned char md5[16] = {};
        quint32 day = 0; // the day (since 1970) the record was last met
        quint32 reserved = 0;
    };
    static_assert(sizeof(Record) == 64);

private:
    struct Mapping {
        const Record *records = nullptr;
        qsizetype count = 0;
        void *base = nullptr;
        size_t length = 0;
    };
    static bool makeFolder(const QString &folder);
    static Mapping map(const QString &path);
    static void unmap(Mapping *mapping);
    static constexpr size_t kFlushRecords = size_t(1) << 18;
    static constexpr size_t kMostDeltas = 16;
    class RecordWriter;
    bool saveLocked();
    static bool writeRecords(const QString &path, const std::function<void(RecordWriter &)> &body,
                             const std::function<bool()> &beforeRename);
    static Record recordOf(const struct stat &st);
    static bool before(const Record &a, const Record &b);
    static bool same(const Record &a, const Record &b);
    static const Record *lowerBoundNear(const Record *first, const Record *last, size_t hint,
                                        const Record &key);

    QString mPath;
    mutable std::mutex mMutex;
    // The main file, then its deltas oldest to newest.
    std::vector<Mapping> mLoaded;
    // Per mapping, the records met in this run whose day was not today's.
    mutable std::vector<std::vector<bool>> mMet;
    // Per mapping, where the last lookup landed.
    mutable std::vector<size_t> mNear;
    std::vector<Record> mLearned;
    quint32 mToday = 0;
    bool mFlushFailed = false;
};
