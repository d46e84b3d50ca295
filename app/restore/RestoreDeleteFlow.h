#pragma once

#include "app/restore/LocalDeleteSet.h"
#include "app/restore/OperationSessionLog.h"
#include "common/rsync/RSyncDeleteController.h"
#include "app/views/QVAlertPresenter.h"
#include "common/vorn/VornDeleteController.h"

#include <QMap>
#include <QObject>
#include <QStringList>

#include <functional>

class RestoreHost;

// Deleting the restore set's items (or one tree row) from the account: the checks and the
// question, then one storage operation (the storage service's, or the sister service's delete
// script) whose call-backs keep the tree, the listing database, the logs and the engine informed.
// One delete at a time.
class RestoreDeleteFlow : public QObject, public VornDeleteDelegate, public RSyncDeleteDelegate {
    Q_OBJECT

public:
    struct Hooks {
        // Escape and closing the alert give `harmless`; a question of two buttons (the delete's)
        // gives it to Enter as well.
        std::function<int(const QString &message, const QString &first, const QString &second, QVAlertButton harmless)>
            alert;
        std::function<void(const QString &text)> status;
        std::function<void(const QString &treePath)> removeFromTree;
        std::function<void(bool enabled)> setDeleteEnabled;
        // The busy indicator with the operation's name; an empty name stops it.
        std::function<void(const QString &operation)> busy;
        // A delete ended well (before its end is handed on).
        std::function<void()> succeeded;
    };

    RestoreDeleteFlow(RestoreHost &host, Hooks hooks, QObject *parent = nullptr);

    bool isRunning() const { return mRunning; }
    // The delete button: every item of the restore set.
    void deleteRestoreSet(const QStringList &paths, bool vornAccount);
    // The tree menu: the one item of a row.
    void deleteItem(const QString &path);
    // The delete button on a local device: the restore set's folders and files leave the device's
    // backup folder `destination`, then its listing.
    void deleteLocalSet(const LocalDeleteSet &set, const QString &drive, const QString &destination);
    const QStringList &deletedContents() const { return mDeletedContents; }
    const QMap<QString, QStringList> &deletedContentsDictionary() const { return mDeletedDictionary; }
    // The session log of the latest delete ("Delete" folder of the session logs).
    QString sessionFilePath() const { return mLog.path(); }

    // VornDeleteDelegate
    void deleteDidStart(VornDeleteController &operation) override;
    void deleteDidReceiveData(const QString &item) override;
    void deleteDidReceiveErrors(const QString &item) override;
    void deleteDidFinishSuccessfully(VornDeleteController &operation) override;
    void deleteDidFailWithError(const QString &message, VornDeleteController &operation) override;
    void deleteDidCancel(VornDeleteController &operation) override;

    // RSyncDeleteDelegate (sister-service accounts)
    bool isW2Account() const override;
    void deleteDidStart(RSyncDeleteController &operation) override;
    void deleteDidReceiveData(const QVariantList &results) override;
    void deleteDidFinishSuccessfully(RSyncDeleteController &operation) override;
    void deleteDidFailWithError(const QString &message, RSyncDeleteController &operation) override;

private:
    void started();
    void succeeded();
    void failed(const QString &message);
    // One deleted item: its line in the session log and the sync session trace.
    void logDeleted(const QString &shown, bool toOnlineLog);
    // The account's listing database hears of what left the account.
    void journalListingDeletes();
    bool start(const QStringList &items);
    bool refusedWhileRunning();
    // A sister account's snapshot items cannot be deleted: the alert, and true.
    bool refusedSnapshot(const QStringList &paths);
    // A local delete's items leave the tree and the device's listing.
    void localDeleteEnded();
    QString operationName() const;
    void ended();
    void logReport(const QString &status);
    // The shell uploads the run's session and records it.
    void handSession();

    RestoreHost &mHost;
    Hooks mHooks;
    bool mRunning = false;
    QStringList mDeletedContents;
    QMap<QString, QStringList> mDeletedDictionary;
    // The paths as the delete reported them, for the account's listing database.
    QStringList mListingDeletes;
    OperationSessionLog mLog;
    qint64 mItemCount = 0;
    // The running delete is on a local device: its items, for the tree and the device's listing.
    bool mLocal = false;
    // The running delete goes through the sister service's delete script.
    bool mSister = false;
    LocalDeleteSet mLocalSet;
    QString mLocalDestination;
    QString mLocalDrive;
};
