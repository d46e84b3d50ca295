#pragma once

#include "standins/qvornutil/QvornArguments.h"
#include "standins/qvornutil/QvornClient.h"
#include "standins/qvornutil/QvornControl.h"
#include "standins/qvornutil/QvornFileAnswer.h"
#include "standins/qvornutil/QvornHashCache.h"
#include "standins/qvornutil/QvornLineWriter.h"
#include "standins/qvornutil/QvornListLine.h"
#include "standins/qvornutil/QvornRun.h"
#include "standins/qvornutil/QvornTarget.h"

#include <QFile>
#include <QSet>
#include <QString>
#include <QStringList>

#include <atomic>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include <sys/stat.h>

// One run of the transfer engine over one input list: a backup (local source, remote
// destination), a restore (remote source, local destination) or a link run ("--create-link").
// Results go to the output file as report lines, errors to the error file in the texts the
// client classifies; the exit status says how the run ended.
class QvornEngine : public QvornRun {
public:
    explicit QvornEngine(QvornArguments arguments, QString trustDir = QString());
    ~QvornEngine();

    int run();
    // The status of a run that ended with `status`: a run whose output did not all reach its file
    // ends in a file error, as any loss of its report does.
    int withOutputChecked(int status);
    // The whole program: expands argument files, parses, runs.
    static int main(const QStringList &argv);
    // The last-index answer ("--fileindex-last", QvornDedupSearch.cpp).
    static int lastIndexAnswer(const QvornArguments &arguments);

private:
    enum class Mode { Backup, Restore, Link, Search, Delete, Query, Rename, PutBack, Listing, DedupCheck, MdtCheck };
    // What a failed request means for the run.
    enum class Outcome { Done, FileError, Fatal };

    bool openSession();
    bool startSession(const QString &purpose);
    // The check runs name no computer: a dedup account's only computer is the one asked about
    // (none yet: nothing is held).
    bool resolveDevice();
    int backup(const QStringList &lines);
    int restore(const QStringList &lines);
    int link(const QStringList &lines);
    // The check runs (QvornEngineChecks.cpp): one answer record per listed file.
    int dedupCheck(const QStringList &lines);
    int mdtCheck(const QStringList &lines);
    void writeCheckAnswer(const QvornListLine &line, const QString &path, bool held);
    // Runs `ask` for each valid dedup line (false from it ends the run); answers the run's status.
    int checkEach(const QStringList &lines,
                  const std::function<bool(const QvornListLine &line, const QString &path)> &ask);
    // The link request of a list line at its account path.
    QvornClient::Reply postLink(const QvornListLine &line, const QString &path);
    // The search run (QvornEngineSearch.cpp): one report line per file found.
    int search();
    int listFolder();
    // The dedup search run (QvornDedupSearch.cpp): rows of the account's server databases.
    int dedupSearch();
    // The delete run (QvornEngineDelete.cpp): one element line per deleted path, per-file
    // "IOERROR" lines for the rest; with "--empty-trash"/"--deletefrom-trash" from the trash.
    int deleteItems(const QStringList &lines);
    // The account queries (QvornEngineQuery.cpp): quota, properties, folder size, versions.
    int query();
    int quota();
    int properties();
    int folderSize();
    int versionInfo();
    int databaseType();
    int transferRate();
    int nickUpdate();
    int createBucket();
    int linkBucket();
    int listDevices();
    // The list runs that move items (QvornEngineMove.cpp).
    int rename(const QStringList &lines);
    int putBack(const QStringList &lines);
    // Every file at or below a folder, page by page, each with all its versions; `visit` answers
    // false to stop. False when a request failed (mExit is then set).
    // `emptyFolders`, when given, hears the folders that a backup named on their own and that hold
    // no file ({"path", "mtime", "rowId"} each).
    bool walkFolder(const QString &folder, bool inTrash, const std::function<bool(const QVariantMap &)> &visit,
                    const std::function<void(const QVariantList &)> &emptyFolders = {});
    // An empty folder of a backup list: the service keeps it with its mode.
    Outcome uploadFolder(const QvornListLine &listLine, const QString &relative, const QString &local,
                         const struct stat &st);
    // A folder line of a restore list ("path/"): the folder is made with its kept mode.
    Outcome restoreFolder(const QString &line, const QString &relative, const QString &local);
    // The folders holding a run's paths (QvornEngineFolders.cpp): a backup has the service keep
    // each one's mode and time, a restore gives them back once its files are written. Fatal only
    // when the service cannot be reached.
    Outcome sendHoldingFolders(const QStringList &lines);
    Outcome restoreHoldingFolders(const QStringList &relatives);
    // The version a search or size reports of an entry: the newest (at the snapshot end, when
    // `endMs` >= 0), or the `previous`-th before it, the oldest when it has fewer. Empty when the
    // entry had no version yet at the end.
    static QVariantMap chooseVersion(const QVariantMap &entry, qint64 endMs, int previous);
    // The snapshot end date of "--snapshot-edate" in milliseconds; -1 without a snapshot, -2 (and
    // a usage failure written) when it is not a number.
    qint64 snapshotEndMs();
    // Writes one element line, in either output form.
    void writeElement(const QvornTransferLine &line);
    Outcome uploadOne(const QvornListLine &line);
    // How many chunks of a file go on the connection at once.
    int chunksInFlight() const;
    // A backup line's regular file as the batched sync check asks about it.
    struct SyncCandidate {
        QString remotePath;
        QString reportName;
        QString local;
        struct stat st {};
        // Of a file of one chunk; a larger one is read only once the service holds its size and date.
        QString md5;
        // The bytes the checksum was taken of, while the batch's budget for them lasts.
        QByteArray content;
        bool kept = false;
        // Of a file the service holds at its size and date ("verify"), hashed ahead of its check;
        // empty when it could not be read unchanged.
        QString verifiedMd5;
        bool verifyHashed = false;
    };
    // One sync-check batch of a backup list, as the thread ahead leaves it: the lines, their
    // candidates, the service's answers and what its batch upload stored (empty maps elsewhere).
    struct BackupBatch {
        std::vector<QvornListLine> lines;
        std::vector<std::optional<SyncCandidate>> candidates;
        std::vector<QvornFileAnswer> held;
        std::vector<QvornFileAnswer> stored;
        double rate = 0;
    };
    // Reads, hashes, asks about and sends the small files of the batch of lines from `start` over
    // `client`. A path an earlier batch named (`named`) is left to its own check, in the list's order.
    BackupBatch aheadOfBackup(const QStringList &lines, qsizetype start, QvornClient &client,
                              QSet<QString> *named, const std::atomic_bool &stopped) const;
    // Waits while the run is paused; false once it was cancelled or `stopped` is set.
    bool waitAhead(const std::atomic_bool &stopped) const;
    // The line's file as a candidate, or nothing when it is not a readable regular file as it
    // stands; nothing is written either way, the file's own upload says what went wrong. Its
    // content is kept when it fits in *keepBudget, which it then takes from, and then left for
    // its batch to hash (md5 empty).
    // `folder` holds the folder of the line before, looked up once for the files of it that follow.
    class FolderStat;
    std::optional<SyncCandidate> syncCandidate(const QvornListLine &line, qint64 *keepBudget,
                                               FolderStat *folder) const;
    // The service's answers for the candidates, in their order; empty when the request failed.
    std::vector<QvornFileAnswer> askSyncState(QvornClient &client,
                                              const std::vector<std::optional<SyncCandidate>> &candidates) const;
    // The records of a batch answer to `request`, one per file asked about (`asked`); none, with
    // the reason in the log, when the answer cannot be read or has another number of records.
    static std::vector<QvornFileAnswer> batchAnswers(const QvornClient::Reply &reply, size_t asked,
                                                     const char *request);
    // Sends the small files the service does not hold as they are in one request; each stored file's
    // answer (as its own check would give it) at its index, an empty one for every other line; *rate
    // is the batch's bytes per second.
    std::vector<QvornFileAnswer> sendSmallFiles(QvornClient &client, const std::vector<QvornListLine> &lines,
                                                const std::vector<std::optional<SyncCandidate>> &candidates,
                                                const std::vector<QvornFileAnswer> &held, double *rate) const;
    // Reports the file in sync when the answer settles it (for "verify", when its content has the
    // checksum held); false leaves the file to its own check.
    bool settledInSync(const QvornListLine &line, const SyncCandidate &candidate, const QvornFileAnswer &answer);
    // Where a backup line's relative path goes, and the name its report lines carry.
    QString remotePathOf(const QString &relative) const;
    QString reportNameOf(const QString &relative) const;
    // The open file's size or modification time differs from what was seen before it was read.
    static bool changedSince(const QFile &file, const struct stat &before);
    Outcome downloadOne(const QString &line);
    // Where a restore line's file or folder comes from and goes to; nothing for a line naming no path.
    struct RestoreTarget {
        QString relative;
        QString remotePath;
        QString local;
        QString version;
        bool folder = false;
    };
    std::optional<RestoreTarget> restoreTarget(const QString &line) const;
    // The service's answers for the targets, in their order, and the contents that follow them;
    // empty when the request failed.
    std::vector<QvornFileAnswer> askBatch(QvornClient &client,
                                          const std::vector<std::optional<RestoreTarget>> &targets,
                                          QByteArray *contents) const;
    // One batch of a restore list as the thread ahead leaves it.
    struct RestoreBatch {
        std::vector<std::optional<RestoreTarget>> targets;
        std::vector<QvornFileAnswer> answers;
        QByteArray contents;
        // Where each answer's content lies in `contents` (offset -1: it did not come with the
        // batch), and its hex MD5.
        struct Inlined {
            qsizetype offset = -1;
            qsizetype length = 0;
            QString md5;
        };
        std::vector<Inlined> inlined;
    };
    RestoreBatch aheadOfRestore(const QStringList &lines, qsizetype start, QvornClient &client,
                                const std::atomic_bool &stopped) const;
    // Restores a file the service described in `stat`, its content given whole (with its hex MD5)
    // or fetched by chunks.
    Outcome restoreFile(const QString &line, const RestoreTarget &target, const QvornFileAnswer &stat,
                        const QByteArray *inlineData, const QString &inlineMd5);
    int finish();
    // Opens `folder` as the one restored files go to; false when it cannot be (not there).
    bool openFolder(const QString &folder);

    // Fatal reply: writes the error lines and sets mExit; per-file reply: writes a per-file line.
    Outcome handleFailure(const QvornClient::Reply &reply, const QString &fileName);
    void report(const QString &fname, qint64 size, qint64 done, const QString &type, qint64 mtimeMs,
                const QvornFileAnswer &info, const QvornListLine *listLine, double rate);

    QString mTrustDir;
    // The checksums of a backup's files kept with their identities; used from the thread ahead too.
    mutable QvornHashCache mHashes;
    Mode mMode = Mode::Backup;
    QvornTarget mRemote;
    QString mLocal;
    std::unique_ptr<QvornLineWriter> mOut;
    std::unique_ptr<QvornLineWriter> mErr;
    std::unique_ptr<QvornLineWriter> mErrLog;
    std::unique_ptr<QvornClient> mClient;
    int mSessionType = 0;
    QString mPassword;
    QString mKey;
    // A dedup account no computer has backed up to yet: every check answers "FAILURE".
    bool mNoComputer = false;
    bool mQuotaExceeded = false;
    // The folder a restore last made (or found) for a file, and its descriptor (-1: none open).
    QString mMadeFolder;
    int mFolderFd = -1;
};
