#pragma once

#include "engine/runner/QVRProcessLibController.h"
#include "engine/runner/QuarvelUserData.h"

#include <QString>
#include <QStringList>
#include <QVariantList>

#include <atomic>
#include <functional>
#include <memory>

class QVRProcessLib;
class QVServerDatabaseController;
class QuarvelEngineSecretFiles;

// Rebuilds the account mirror of a dedup account from one search of the whole account database by
// the transfer engine: the rows it writes go into the mirror 4,000 at a time and the rest when the
// run ends. The download marker stands from the start of the run until it ends (or an error text
// arrives), so the rest of the engine counts the mirror as incomplete meanwhile.
//
// main() may run on any thread; the run itself is started on the main thread, where its call-backs
// arrive too (and the inserts, which wait for the mirror, run), so the main thread must turn its
// event loop.
class QVAccountServerDBDownloader : public QVRProcessLibController {
public:
    static constexpr qint64 kRecordsPerInsert = 4000;

    QVAccountServerDBDownloader(const QString &userName, const QString &profileName);
    ~QVAccountServerDBDownloader() override;
    QVAccountServerDBDownloader(const QVAccountServerDBDownloader &) = delete;
    QVAccountServerDBDownloader &operator=(const QVAccountServerDBDownloader &) = delete;

    // The rebuild, unless cancelled first.
    void main();
    void cancel() { mCancelled = true; }
    bool isCancelled() const { return mCancelled.load(); }

    // Told once, on the thread where the rebuild ended, when it is over: its run has ended and the
    // rest of its records are in, or it could not be started. The owner may let the object go once
    // the handler has returned.
    void setFinishedHandler(std::function<void()> handler) { mFinishedHandler = std::move(handler); }

    const QString &userName() const { return mUserName; }
    const QString &profileName() const { return mProfileName; }
    // The temporary folder of the search, inside the account's folder of the profile.
    const QString &sourceFolder() const { return mSourceFolder; }

    // QVRProcessLibController
    void processStartedOfEngine(QVRProcessLib *runner) override;
    void updateProgress(const QString &text, QVRProcessLib *runner) override;
    void getError(const QString &text, QVRProcessLib *runner) override;
    void processFinishedOfEngine(QVRProcessLib *runner) override;

private:
    void startDedupSearchWithProcessLib();
    bool initializeFilePathsAndCreateDirectoryForTempFiles();
    bool setUserDataWithUserName(const QString &user, const QString &profile);
    void fetchDeviceID();
    bool fetchEngineArguments();
    void recreateAccountServerDB();
    void intializeEngineOperation();
    void RemoveTempFiles();
    bool removeTempFolder();
    void parseDedupSearchData(const QStringList &lines);
    void insertRecords(const QVariantList &records);
    // Ends a rebuild that could not start: its folder goes, the marker (never made) stays as it is.
    void abandon(const QString &reason);
    void finish();
    void trace(const QString &line) const;

    std::unique_ptr<QVRProcessLib> mEngineOperation;
    const QString mUserName;
    const QString mProfileName;
    QStringList mEngineArguments;
    QString mSourceFolder;
    QuarvelUserData mUserObject;
    qint64 mCount = 0;
    QVariantList mBackedupFiles;
    QString mDeviceId;
    std::shared_ptr<QVServerDatabaseController> mDbController;
    qint64 mCumulativeCount = 0;

    // The run's password and key files, removed when the run ends.
    std::unique_ptr<QuarvelEngineSecretFiles> mSecrets;
    std::function<void()> mFinishedHandler;
    std::atomic<bool> mCancelled{false};
    bool mFinished = false;
    // Dropped with the object, so a start queued for the main thread finds it gone.
    std::shared_ptr<QVAccountServerDBDownloader *> mAlive;
};
