#pragma once

#include <QFile>
#include <QHash>
#include <QJsonObject>
#include <QList>
#include <QMap>
#include <QString>

#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <unordered_map>
#include <unordered_set>
#include <vector>

// The files of one account bucket: the account's home for a storage account, one computer's
// bucket for a dedup account. Each file keeps its versions, newest last, and files moved to the
// trash keep theirs until they are put back. Every change is appended to a journal file, so a
// crash loses at most the change being written. What the journal holds is kept in an index on
// disk beside it ("<journal>.index", SQLite), not in memory, so a bucket of a million files costs
// the service no more memory than one of a hundred; the index says how much of the journal it
// holds, and one that does not hold it all is made again from the journal on load.
// Entries handed out by pointer stay valid until the bucket next changes.
class ServiceBucket {
public:
    struct Version {
        int number = 0;
        QString blob; // sha256 of the content in the blob store
        QString md5;
        qint64 size = 0;
        qint64 mtimeMs = 0;
        int mode = 0644;
        qint64 storedMs = 0;
    };
    struct Entry {
        QString path;
        QList<Version> versions;
        QString fileSeekId;
        QString folderSeekId;
        QString fullPathSeekId;
        // The file's row in the account's database: numbered in the order files first arrive,
        // folders and files from one count, so a search can page by row id.
        qint64 rowId = 0;
        const Version &latest() const { return versions.constLast(); }
    };
    // The seek ids a client computed for a file; a new file without them gets numbered ones.
    struct SeekIds {
        QString file;
        QString folder;
        QString fullPath;
        bool isComplete() const { return !file.isEmpty() && !folder.isEmpty() && !fullPath.isEmpty(); }
    };
    // A folder a backup named on its own (an empty one), kept with its mode so a restore can make
    // it again.
    struct Folder {
        int mode = 0755;
        qint64 mtimeMs = 0;
        qint64 rowId = 0;
    };
    enum class PutKind { Full, Incremental, InSync };
    struct PutResult {
        PutKind kind = PutKind::Full;
        Entry entry;
        // The change's ticket for settled(); 0 when nothing changed.
        qint64 ticket = 0;
    };

    static constexpr int kDefaultMaxVersions = 30;

    explicit ServiceBucket(QString journalPath, int maxVersions = kDefaultMaxVersions);
    ~ServiceBucket();
    ServiceBucket(const ServiceBucket &) = delete;
    ServiceBucket &operator=(const ServiceBucket &) = delete;

    bool load(QString *error = nullptr);

    // "/a//b/" -> "/a/b"; a path with "." or ".." components, or empty, is refused.
    static QString normalize(const QString &path, bool *ok = nullptr);

    // Stores a new version unless the newest one has the same content and date. keepVersions
    // false replaces the newest version instead of adding one (the engine's "--no-versions").
    PutResult put(const QString &path, const QString &blob, const QString &md5, qint64 size, qint64 mtimeMs,
                  int mode, bool keepVersions = true, const SeekIds &seekIds = {});
    const Entry *file(const QString &path) const;
    // False when the bucket held the folder with that mode and time already; *ticket is the
    // change's ticket for settled().
    bool putFolder(const QString &path, int mode, qint64 mtimeMs, qint64 *ticket = nullptr);
    const Folder *folder(const QString &path, bool inTrash = false) const;
    // The folders named on their own at or below a folder that hold no file, by path; in the
    // trash, those that hold no trashed file.
    QMap<QString, Folder> emptyFoldersUnder(const QString &folder, bool inTrash = false) const;
    const Entry *trashed(const QString &path) const;
    // Version 0 is the newest one.
    const Version *version(const QString &path, int number, bool inTrash) const;
    static const Version *versionOf(const Entry &entry, int number);
    // The files at many normalized paths, in their order (none for a path not held), read in one
    // pass along the index: a batch of a backup's check or of a restore asks about a folder's files
    // side by side, and looking each up on its own cost more than the rest of the answer.
    std::vector<std::optional<Entry>> files(const QStringList &paths, bool inTrash) const;
    // Files at or below a folder ("/" for all), sorted by path.
    QList<Entry> list(const QString &folder, bool recursive, bool inTrash) const;
    // At most `limit` files at or below a folder whose paths sort after `after` (empty: from the
    // first), sorted by path: a long listing is read page by page without copying it whole.
    QList<Entry> listPage(const QString &folder, bool inTrash, const QString &after, qsizetype limit) const;
    // A file or every file below a folder, with the folders named on their own there; answers how
    // many entries (files and such folders) moved.
    int moveToTrash(const QString &path);
    // Files whose place is taken meanwhile stay in the trash; a folder entry always comes back.
    int putBack(const QString &path);
    // Trash items (a file, every file below a folder, "/" for the whole trash) and trashed folder
    // entries removed for good; answers how many went.
    int purge(const QString &path);
    // A file, or every file and folder entry below a folder, moved to a new place. Refused
    // (answers 0) when a file already stands at any of the new places or nothing is at the old one.
    int rename(const QString &from, const QString &to);
    // The first file by path outside the trash that holds this checksum in any of its versions.
    const Entry *findByChecksum(const QString &md5);
    qint64 usedBytes() const;
    qsizetype fileCount() const;
    // Commits the changes the index holds open (see the class note); any thread. False when they
    // could not be kept (a full disk): they are then gone from the index and the journal alike.
    bool commit();
    // Whether the change of a ticket is kept for good, committing it first when it is still open.
    // A request answers that it stored something only once this says so.
    bool settled(qint64 ticket);
    // The lookups of one request in one read of the index, for a request that changes nothing
    // while it lasts: each lookup on its own took the index's read lock and let it go again. A
    // change that begins meanwhile ends the read first.
    class ReadScope {
    public:
        explicit ReadScope(ServiceBucket &bucket) : mBucket(bucket), mBegan(bucket.beginRead()) {}
        ~ReadScope()
        {
            if (mBegan)
                mBucket.endRead();
        }
        ReadScope(const ReadScope &) = delete;
        ReadScope &operator=(const ReadScope &) = delete;

    private:
        ServiceBucket &mBucket;
        bool mBegan;
    };
    // How many damaged journal lines the last load skipped.
    int damagedLines() const { return mDamagedLines; }
    // The row id of a folder that holds or held files; 0 for any other path.
    qint64 folderRowId(const QString &folder) const;
    // A file's versions as the index keeps them: as QDataStream writes and reads them.
    static QByteArray packVersions(const QList<Version> &versions);
    static QList<Version> unpackVersions(QByteArrayView bytes);

private:
    class Index;
    void apply(const QString &op, const QVariantMap &record);
    // False when the journal could not take the line: the change in hand is then undone (abandon).
    bool append(const QJsonObject &record);
    bool appendLine(QByteArray line);
    // Drops the open transaction from the index and its lines from the journal, and marks its
    // ticket lost.
    void abandon(const char *why);
    // The ticket of the change in hand: the open transaction's, 0 when none is open.
    qint64 currentTicket() const;
    // Marks in the index how much of the journal it holds, with the numbering, just before a commit.
    void settle();
    // A change goes into the index's open transaction, committed after each request (commit()),
    // every so many changes or seconds, and when the bucket goes: the mark goes with it, so an
    // index that lost its last changes in a crash is one that does not hold the journal, and is
    // made again.
    void beginChange();
    void endChange();
    bool beginRead();
    void endRead();
    // Makes the index's table of checksums when it has none, in a change of its own.
    void keepChecksums();
    void addChecksums(bool inTrash, const QString &path, const QStringList &md5s);
    struct ChangeScope {
        explicit ChangeScope(ServiceBucket *bucket) : mBucket(bucket) { mBucket->beginChange(); }
        ~ChangeScope() { mBucket->endChange(); }
        ServiceBucket *mBucket;
    };
    QString folderSeekIdFor(const QString &folder);
    // Answers the entry as it now stands; `held` is the file's entry before, when the caller has it.
    Entry applyPut(const QString &path, const Version &version, bool keepVersions, const SeekIds &seekIds,
                   const Entry *held);
    void numberFolders(const QString &path);
    // Entries read from the index, kept while the bucket does not change (see above).
    const Entry *remembered(bool inTrash, const QString &path) const;
    void forget() const;

    QString mJournalPath;
    std::unique_ptr<QFile> mJournal; // opened on the first change
    int mMaxVersions;
    std::unique_ptr<Index> mIndex;
    // Hashed: a backup's every put and check looks a path up in them.
    struct PathHash {
        size_t operator()(const std::pair<bool, QString> &key) const noexcept
        {
            return qHash(key.second, size_t(key.first));
        }
    };
    mutable std::unordered_map<std::pair<bool, QString>, Entry, PathHash> mFetched;
    // Paths asked about and not held, until something may have put them there: a backup's check
    // asks about each new file, and its store then asks again.
    mutable std::unordered_set<std::pair<bool, QString>, PathHash> mAbsent;
    // The sum of the sizes held, kept as puts change it: the quota check asks it for every upload,
    // and summing a large account each time made a backup's cost grow with the square of its files.
    mutable std::optional<qint64> mUsedBytes;
    mutable std::map<std::pair<bool, QString>, Folder> mFetchedFolders;
    // Folders new files went into lately, numbered, and with their seek ids: a backup sends the
    // files of a few folders at a time.
    mutable std::unordered_set<QString> mNumberedFolders;
    mutable std::unordered_map<QString, QString> mSeekFolders;
    qint64 mNextRowId = 1;
    qint64 mNextSeekId = 1;
    bool mReplaying = false;
    bool mJournalFailed = false;
    // Whether the index holds the checksums table (read again with each change: see beginChange).
    bool mChecksumsKept = false;
    int mDamagedLines = 0;
    std::recursive_mutex mTransactionLock; // the seven below
    bool mInTransaction = false;
    bool mReading = false; // a ReadScope's transaction is open
    qint64 mTransaction = 0; // numbers transactions: the tickets
    qint64 mJournalAtBegin = 0; // the journal's size when the open transaction began
    // Tickets whose transaction was abandoned; older ones than the first kept are taken as kept.
    std::set<qint64> mLostTransactions;
    int mUncommitted = 0;
    qint64 mFirstUncommittedMs = 0;
};
