#pragma once

#include "standins/synchelper/SyncHelperFiles.h"
#include "standins/synchelper/SyncHelperWire.h"

#include <QFile>
#include <QFileSystemWatcher>
#include <QLocalServer>
#include <QObject>
#include <QTimer>

#include <optional>

// Plays the sync helper: listens under the helper's name, writes every message it receives to
// the journal as "<code>\t<payload as JSON>", acknowledges it, and answers as the helper would:
// 510 (the monitor set its link up) with a 500 status text, 517 (re-initialise) with 516. The
// monitor's 515 is its answer to the helper's own ping and is only journalled, so the two never
// ping each other for ever. Given the sync details file it also answers 502/503 (pause and
// resume, written as "Pause"), 506 (stops), 508 (quota written into the details, then 508) and 513
// (the selective-sync file applied to the sync folder, then 514), tells each change of its state
// with a 500 status text (up to date, paused, re-initialising) and sends 512 once, turning
// stopped, when the sync folder vanishes. With the account's files it runs only while the enable
// state is true (it quits when it turns false), keeps the folder the folder reference names, and
// leaves the folder alone while the account is unlinked. Once its port is up it announces itself
// with 515 and its status text, so a 510 sent before it listened is not missed.
class SyncHelperServer : public QObject {
    Q_OBJECT

public:
    static constexpr const char *kStatusText = "T1001";
    static constexpr const char *kPausedText = "T1002";
    static constexpr const char *kReinitialisingText = "T1006";

    SyncHelperServer(SyncHelperWire::Names names, const QString &journalPath, SyncHelperFiles files = SyncHelperFiles({}),
                     QObject *parent = nullptr);
    bool listen(QString *error);
    // Keeps the sync folder in step with the service through the transfer engine `engine` on
    // `port` (the account, host and password come from the sync details), a pass every
    // `intervalMs` and at once when the folder changes; `recentPath` receives the recently-modified
    // list.
    void keepInStep(const QString &engine, int port, const QString &recentPath, int intervalMs);

private:
    void accept();
    void handle(const QVariantList &message);
    void answer(const QVariant &payload, int code);
    void watchFolder();
    void folderChanged();
    void watchAccountFiles();
    void accountFilesChanged();
    void syncPass();
    QString currentStatus() const;

    SyncHelperWire::Names mNames;
    SyncHelperFiles mFiles;
    QFile mJournal;
    QLocalServer mServer;
    QFileSystemWatcher mWatcher;
    QString mFolder;
    bool mStopped = false;
    bool mUnlinked = false;
    struct InStep {
        QString engine;
        int port = 0;
        QString recent;
    };
    std::optional<InStep> mInStep;
    QTimer mSyncTimer;
};
