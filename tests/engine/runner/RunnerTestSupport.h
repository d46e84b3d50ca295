#pragma once

#include "tests/support/QtPrinters.h"
#include "tests/support/TestBundle.h"
#include "engine/runner/QuarvelCoreOperationEnginesController.h"
#include "engine/runner/QuarvelEngineControllerOperationManagerProtocol.h"
#include "engine/runner/QuarvelEngineOperationManagerProtocol.h"
#include "engine/runner/QuarvelEngineTimings.h"
#include "engine/runner/QuarvelOperationDataModel.h"
#include "engine/runner/QuarvelUserData.h"

#include <QList>
#include <QMap>
#include <QString>
#include <QStringList>

#include <chrono>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>

// Waits that keep the tests quick; everything else behaves as in a real run.
QuarvelEngineTimings fastTimings();

// The executables of the build tree.
QString buildBinary(const QString &name);

// The account running the tests: the profile of runs that start the transfer engine, which runs
// as the profile's user.
QString currentUserName();

// A fixture bundle of the engine whose engine paths name the stand-in transfer engine and whose
// profiles live under the test's folder.
struct RunnerBundle {
    RunnerBundle();
    TestBundle bundle;
    QString homeOfProfile(const QString &profile) const;
};

// A manager as the engine pool sees one: it keeps the operation's state the way the real managers
// do, records everything the engines report, and lets a test wait for the operation's end.
class FakeManager : public QuarvelEngineControllerOperationManagerProtocol,
                    public QuarvelEngineOperationManagerProtocol {
public:
    struct Progress {
        QString path;
        qint64 engineNumber;
        std::optional<bool> syncFile;
        QString status;
        QString mode;
        QString softLink;
    };
    struct Error {
        QuarvelOperationErrorDataModel record;
        qint64 engineNumber;
    };
    struct Event {
        enum Kind { FileReported, EngineCompleted, EngineWaiting } kind;
        QString path;
        qint64 engineNumber;
    };

    FakeManager();

    std::shared_ptr<QuarvelOperationDataModel> data = std::make_shared<QuarvelOperationDataModel>();
    std::shared_ptr<QuarvelUserData> user = std::make_shared<QuarvelUserData>();
    QString profileName = currentUserName();
    QuarvelCoreOperationEnginesController *pool = nullptr;
    bool canStop = true;
    bool validateChecksums = true;
    QString userAtServer;

    // ---- Pool side ----
    void enginesControllerDidCompleteAllEnginesProcessing() override;
    bool shouldCompleteEngineProcessing() override;
    bool shouldContinueEngineProcessing() override;
    bool canStopBackupAsEngineExceededRetryLimit() const override { return canStop; }
    void stopBackupAsEngineExceededRetryLimit() override;
    // Fails the run with the reason; the test stops the pool.
    void enginesControllerCouldNotWriteRunFile(const QString &reason) override;
    QString getUserAtServerArgument() override { return userAtServer; }
    bool validateCheckSumsFiles() override { return validateChecksums; }
    std::shared_ptr<QuarvelUserData> userObject() const override { return user; }
    QString profile() const override { return profileName; }
    void disableSSLAndKillSSLExe() override;

    // ---- Engine side ----
    void engineDidReceiveErrorForFileData(const QuarvelOperationErrorDataModel &record,
                                          const QuarvelEngineDetails &details) override;
    void engineDidCompleteProcessingwithEngineDetails(const QuarvelEngineDetails &details) override;
    void engineDidRecieveProgressForFileData(const QuarvelProgressMessage &progress,
                                             const QuarvelEngineDetails &details) override;
    void reAdjustConsideredFilesCount(const QuarvelCountCorrection &correction) override;
    void engineIsWaiting(std::chrono::seconds quiet, const QuarvelEngineDetails &details) override;
    void shouldSendToCollectLinkFailedDetails(const QuarvelFailedLinkEntries &entries) override;
    // Noted: an engine's stall check asks for the operation's state (is it paused?) each time it looks.
    std::shared_ptr<QuarvelOperationDataModel> operationData() const override;
    QuarvelCoreOperationEnginesController *enginesController() const override { return pool; }
    const QuarvelEngineListCounters *engineListCounters() const override { return pool; }

    // ---- What happened ----
    bool waitForCompletion(std::chrono::milliseconds timeout = std::chrono::seconds(60));
    bool waitFor(const std::function<bool()> &condition,
                 std::chrono::milliseconds timeout = std::chrono::seconds(60));
    int completions() const;
    int stops() const;
    int sslSwitches() const;
    QString stopText() const;
    QList<Progress> progress() const;
    QList<Error> errors() const;
    QList<QuarvelEngineDetails> engineEnds() const;
    QList<Event> events() const;
    QList<QuarvelCountCorrection> corrections() const;
    QuarvelFailedLinkEntries failedLinks() const;
    // Files reported finished (transferred or in sync), by path.
    QStringList finishedFiles() const;
    // When the engines asked for the operation's data, in order.
    QList<std::chrono::system_clock::time_point> dataReads() const;

private:
    mutable std::mutex mLock;
    std::condition_variable mChanged;
    int mCompletions = 0;
    int mStops = 0;
    int mSslSwitches = 0;
    QString mStopText;
    QList<Progress> mProgress;
    QList<Error> mErrors;
    QList<QuarvelEngineDetails> mEngineEnds;
    QList<Event> mEvents;
    QList<QuarvelCountCorrection> mCorrections;
    QuarvelFailedLinkEntries mFailedLinks;
    // Apart from mLock: the pool asks for the data from code that may hold it.
    mutable std::mutex mReadsLock;
    mutable QList<std::chrono::system_clock::time_point> mDataReads;
};

// A pool set up the way the managers set one up.
std::unique_ptr<QuarvelCoreOperationEnginesController> makePool(FakeManager &manager,
                                                                const QString &operationFolder,
                                                                qint64 engines,
                                                                const QMap<QString, QString> &arguments);

// The engine's encoded form of a secret, as the account record holds it.
QString engineEncoded(const QString &plain);

void writeTextFile(const QString &path, const QByteArray &content);
QString readTextFile(const QString &path);
