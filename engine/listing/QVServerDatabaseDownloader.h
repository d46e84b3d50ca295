#pragma once

#include "engine/runner/QuarvelCoreOperationProcessLibProtocol.h"
#include "engine/runner/QuarvelEngineTimings.h"

#include <QString>
#include <QStringList>
#include <QVariantList>

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>

class QuarvelCoreOperationProcessLib;
class QuarvelEngineSecretFiles;
class QuarvelUserData;
class QVServerDatabaseController;

// Fills the account mirror of a dedup account from the storage service: the transfer engine's
// dedup search is run again and again, 4,000 rows a run, each starting after the last server row
// id received, and the rows go into the mirror in batches of 4,000. A marker file says the mirror
// is being downloaded; a resume file keeps the last row id so that a later download continues
// where an interrupted one stopped. The whole download runs on the thread that calls main().
//
// QVRepoServerDownloader fills the repository mirror the same way.
class QVServerDatabaseDownloader : public QuarvelCoreOperationProcessLibProtocol {
public:
    static constexpr int kRowsPerRun = 4000;
    static constexpr int kMinimumRecordLine = 101;

    // Told the account and profile when an account download fails with an account error.
    using FailureHandler = std::function<void(const QString &user, const QString &profile)>;

    QVServerDatabaseDownloader(const QString &userName, const QString &profileName);
    ~QVServerDatabaseDownloader() override;
    QVServerDatabaseDownloader(const QVServerDatabaseDownloader &) = delete;
    QVServerDatabaseDownloader &operator=(const QVServerDatabaseDownloader &) = delete;

    // The download: runs until the server has no more rows, an error ends it, or it is cancelled.
    void main();
    // From any thread: stops the running engine; the download ends without completing (the marker
    // stays and nothing is written).
    void cancel();
    bool isCancelled() const { return mCancelled.load(); }
    bool isRepository() const { return mRepository; }
    const QString &userName() const { return mUserName; }
    const QString &profileName() const { return mProfileName; }

    void setFailureHandler(FailureHandler handler) { mFailureHandler = std::move(handler); }
    void setTimings(const QuarvelEngineTimings &timings) { mTimings = timings; }
    // The "--proxy=" argument (it may carry credentials: it goes through a secret file).
    void setProxyArgument(const QString &argument) { mProxyArgument = argument; }

    // The row id after which the next run starts.
    QString rowID() const;
    // Whether the last download reached its completion step.
    bool didComplete() const { return mDidComplete.load(); }
    // Engine runs started so far.
    int runCount() const { return mRunCount.load(); }

    // The engine's argument list for an account's details and the run's two files; the secrets
    // become files of `secrets`. Empty when a secret cannot be written.
    QStringList argumentsForDedupSearch(const QuarvelUserData &user, const QString &outputFile,
                                        const QString &errorFile, QuarvelEngineSecretFiles &secrets) const;

    // The account's password and key as the engine's "--password-file=" and "--pvt-key=" arguments
    // (files of `secrets`) and the proxy argument, which goes through an argument file when it
    // carries credentials. Nothing when one of those files cannot be written.
    struct SecretArguments {
        QString password;
        QString key;
        QString proxy;
    };
    static std::optional<SecretArguments> secretArguments(const QuarvelUserData &user,
                                                          const QString &proxyArgument,
                                                          QuarvelEngineSecretFiles &secrets);
    // The engine's machine-wide folder of run secrets, made when missing.
    static QString secretsParentFolder();
    // The argument list as a trace may show it: secret files and proxy credentials left out.
    static QString shownArguments(const QStringList &arguments);

    // The device id of the account: its device information file, else the machine-wide one.
    static QString deviceIdForUser(const QString &user);
    // The files of the download state, for an account.
    static QString markerPath(const QString &user, bool repository);
    static QString resumePath(const QString &user, bool repository);
    static QString errorTimePath(const QString &user);
    static QString connectionLimitPath();
    // The error time recorded for an account, null when none is.
    static QDateTime lastErrorTime(const QString &user);
    static QDateTime lastConnectionLimitTime();

    // Whether a line without a checksum is a record (the whole-account rebuild keeps such rows).
    enum class ChecksumRule { Required, Optional };
    // The insert record of one engine output line, or an empty map when the line is no record (a
    // line shorter than kMinimumRecordLine, or one without a name, or without a checksum when one
    // is required). `columnOption` names the columns of a bracketed line.
    static QVariantMap recordFromLine(const QString &line, int columnOption = 0,
                                      ChecksumRule checksum = ChecksumRule::Required);

    // QuarvelCoreOperationProcessLibProtocol
    void taskDidReceiveData(const QString &text, QuarvelCoreOperationProcessLib *runner) override;
    void taskDidReceiveError(const QString &text, QuarvelCoreOperationProcessLib *runner) override;
    void taskDidFinishedForEngine(QuarvelCoreOperationProcessLib *runner) override;
    bool taskCancelledDuringExecution() override { return mCancelled.load(); }

protected:
    QVServerDatabaseDownloader(const QString &userName, const QString &profileName, bool repository);

private:
    enum class RunStart { Started, NotStarted };
    RunStart runOnce();
    void parseDedupSearchData(const QStringList &lines);
    void addFilesToDatabase(const QVariantList &records);
    void flushRecords();
    void handleOutputError(const QString &lowered, QuarvelCoreOperationProcessLib *runner);
    void setCompletionFlags();
    void removeFilesPostCompletion();
    void writeTime(const QString &path) const;
    std::shared_ptr<QVServerDatabaseController> mirror() const;
    QString name() const;
    void trace(const QString &line) const;

    const QString mUserName;
    const QString mProfileName;
    const bool mRepository;
    FailureHandler mFailureHandler;
    QuarvelEngineTimings mTimings;
    QString mProxyArgument = QStringLiteral("--proxy=");

    mutable std::mutex mLock; // the row id, the records waiting and the runner
    QString mRowID = QStringLiteral("0");
    QVariantList mFilesList;
    QuarvelCoreOperationProcessLib *mRunner = nullptr;
    QString mRunFolder;

    std::atomic<bool> mCancelled{false};
    std::atomic<bool> mDidComplete{false};
    std::atomic<int> mRunCount{0};
    bool mIsSearchFailedWithError = false;
    bool mShouldRetryDedupSearch = false;
    bool mIsOutputReceived = false;
    bool mRecordsDownloadComplete = false;
    bool mShouldStopDBOperationAfterCompletion = false;
    bool mIsItemsFoundZero = false;
    bool mShouldRemoveAccountRowID = false;
    bool mIsArgumentsWritten = false;
    qint64 mRecordsThisRun = 0;
};

class QVRepoServerDownloader : public QVServerDatabaseDownloader {
public:
    QVRepoServerDownloader(const QString &userName, const QString &profileName)
        : QVServerDatabaseDownloader(userName, profileName, true)
    {
    }
};
