#pragma once

#include "common/logging/ClientZPBackupProgressLogger.h"

#include <QByteArray>
#include <QDateTime>
#include <QList>
#include <QVariantMap>
#include <QSet>
#include <QString>
#include <QStringList>

#include <functional>
#include <memory>
#include <mutex>
#include <optional>

// Automatic sync of an account whose account-side list is the older listing database
// ("<account>.zp"): run by the listing refresh after a scheduled backup, it stamps the rows of files
// that have gone from this computer, and deletes from the account those missing for "mNumberOfDays"
// whole days, unless they would be more than "mPercentageOfFiles" percent of the listing's rows.
// Rsync-type accounts delete through the account's delete script (at most 25 paths a request);
// storage-service accounts ("Account Type" YES) through the transfer engine's delete run. What a
// reply confirmed leaves the listing through a journal that is merged at once; the run ends with
// the "Automatic Sync" session record. The delete state is the periodic cleanup's, under its lock.
class AutomaticSync {
public:
    struct Services {
        // Now; tests move it on.
        std::function<QDateTime()> clock;
        // Trims the engine's logs at the start of a run; may be empty.
        std::function<void()> cleanupLogFiles;
        // One request to the delete script (the form, secrets included, is the body); the reply
        // body, or nothing when the request failed. Empty: a plain HTTPS POST.
        std::function<std::optional<QByteArray>(const QString &url, const QByteArray &form)> post;
        // Whether the account's server is of the older "www." kind (its script without "_long").
        std::function<bool(const QString &account, const QString &profile)> isW2Account;
        // Whether a continuous-protection backup runs (the session logs then go one file a day);
        // may be empty: none runs.
        std::function<bool()> continuousBackupRunning;
    };
    struct Outcome {
        QString user;
        qint64 candidates = 0;
        qint64 total = 0;
        bool skippedByGuard = false;
        QStringList deleted;     // account paths a reply confirmed
        QStringList unconfirmed; // account paths handed over that no reply confirmed
        QString status;
        QString sessionLog;
        int requests = 0;
    };
    struct DeleteRequest {
        QString url;
        QByteArray form;   // user, password and "path<n>" fields, percent-encoded
        QStringList paths; // the account paths it names
    };

    explicit AutomaticSync(Services services = {});

    // One run for the listing account `account`, whose files are those of `profile`.
    void performAutosync(const QString &account, const QString &profile);
    // The variant for the account's copies of Time Machine folders ("Backups.backupdb"): no grace
    // period (a missing file is deleted at the first run), ".idxlist" files never, and at most 50 %
    // of those rows at once. Nothing in the engine starts it; it runs only when the backup set holds
    // a Time Machine folder that is here.
    void performAutosyncForTimeMachine(const QString &account, const QString &profile);
    // The cleanup of an unlimited-plan account of the sister service: every file of the backup set
    // the listing holds and this computer no longer has is deleted through the transfer engine at
    // once, without grace period or share guard, and recorded as a "Delete" (operation 18). Nothing
    // in the engine starts it; a second call for an account whose cleanup runs returns at once.
    void performUnlimitedPlanCleanup(const QString &account, const QString &profile);

    // A path the delete script must never get: ";" or "=" in it, or a bare "", ".", "..", "./" ...
    static bool canDeleteFile(const QString &path);
    // "+" and "&" as the script's words for them.
    static QString encodedPath(const QString &path);
    // The requests for `paths`: at most 25 paths each, each request's text (address and fields)
    // shorter than `limit`. A path that could never fit is left out and named in `tooLong`.
    static QList<DeleteRequest> deleteRequests(const QString &user, const QString &password, const QString &server,
                                               const QStringList &paths, qint64 limit, bool w2Account,
                                               QStringList *tooLong = nullptr);
    // The account paths named by the "unlink" lines of a reply; `invalid` is set by "Invalid path.".
    static QStringList unlinkedPaths(const QString &reply, bool *invalid);

private:
    friend class AutomaticSyncTestAccess;
    // One run's state: the delete set, the session log and what the run read.
    struct Run {
        QString user;
        QString profile;
        QVariantMap details;  // the listing details
        bool storageService = false;
        QString computerFolder;
        bool vorn = false;
        QString stamp;
        qint64 days = 0;
        qint64 percentage = 0;
        QStringList backupSet;
        QSet<QString> deleteSet; // account paths
        QString sessionLog;
        QString sessionStart;
        bool timeMachine = false;
        // The unlimited-plan cleanup of a sister-service account.
        bool unlimited = false;
        // The run's own session logger: a fresh run never carries or drops another's text.
        std::shared_ptr<ClientZPBackupProgressLogger> sessionLogger =
            std::make_shared<ClientZPBackupProgressLogger>();
    };
    bool prepare(Run &run, const QString &account, const QString &profile);
    QDateTime now() const;
    void choose(Run &run);
    bool continuousBackupRunning() const;
    void startSession(Run &run, const QString &head);
    void deleteThroughScript(Run &run, const QStringList &paths);
    void deleteThroughEngine(Run &run, const QStringList &paths);
    // `byScript`: the paths came from the delete script's "unlink" lines, which the session
    // log words as the script's own deletions.
    void recordDeleted(Run &run, const QStringList &reported, bool byScript);
    void line(const Run &run, const QString &text, bool flush);

    Services mServices;
    std::mutex mUnlimitedLock;
    QSet<QString> mUnlimitedRunning;
    mutable std::mutex mOutcomeLock;
    Outcome mOutcome;
};
