#pragma once

#include "app/restore/RestoreListing.h"
#include "app/restore/VersionPanelFetch.h"
#include "app/restore/VersionViewController.h"
#include "app/search/ResultsProgressPane.h"
#include "app/search/ResultsRestoreDestination.h"
#include "app/search/ResultsRestoreTarget.h"
#include "app/search/SearchFailureActions.h"
#include "app/trash/TrashSessionLog.h"
#include "app/views/TitledAlert.h"
#include "common/vorn/VornDeleteController.h"
#include "common/vorn/VornInfoControllers.h"
#include "common/vorn/VornMoveControllers.h"

#include <QWidget>

#include <functional>
#include <memory>

class QLabel;
class QTimer;
class QPushButton;
class QSplitter;
class QTreeView;
class RestoreTreeModel;
class TreeViewNode;
class VornOperation;

// The trash of dedup accounts (and of accounts on the newer database flow) as a lazily listed
// check-box tree of the device chosen in the restore view. The ticked items are the trash's
// restore set, kept in its two set files: they are put back, restored (type 5) through the restore
// view, and the whole trash can be emptied. Everything runs on the UI thread.
class TrashDeduplicationViewController : public QWidget,
                                 public VornDeleteDelegate,
                                 public VornMoveToOriginalDelegate,
                                 public VersionPanelHolder {
public:
    // `listing` unset: the application's engine listing of the trash.
    explicit TrashDeduplicationViewController(std::unique_ptr<RestoreListing> listing = nullptr, QWidget *parent = nullptr);
    ~TrashDeduplicationViewController() override;

    // ---- Set-up (the shell's)
    void initializers();
    void initializersAfterDisconnect();
    // An empty tree again (after each sign-in); lists nothing.
    void resetView();
    // The header's back button: the shell shows the restore view.
    void setBackAction(std::function<void()> back) { mBack = std::move(back); }
    // Shows the trash: the first time after a set-up or a device change, listed from its root.
    void displayTrashDedupView();
    // The note under the refresh button that a delete from the restore view is listed only after
    // a refresh; it goes by itself after 10 s.
    void displayRefreshGuide(bool show);
    void hideRefreshGuide();
    QLabel *refreshGuide() const { return trashRefreshGuide; }
    QTimer *refreshGuideTimer() const { return mRefreshGuideTimer; }
    // Lists the whole trash again; the set files' paths stay ticked.
    void refresh();
    // Lists one folder again (its ticked items stay ticked).
    void refreshTrashPath(TreeViewNode *folder);
    // The device chosen in the restore view; a change lists the trash again when next shown.
    void setMRestoreDeviceId(const QString &id);
    void setMRestoreNickName(const QString &name) { mRestoreNickName = name; }
    QString restoreDeviceId() const override { return mRestoreDeviceId; }
    bool isTrashLoadedOnce() const { return mTrashLoadedOnce; }

    // ---- The restore set (ticks of the tree)
    void saveDataToDisk();
    void saveEmptyDataToDisk();
    // The ticked paths (topmost) plus those below folders not listed yet.
    QStringList restoreFiles() const;

    // ---- Actions
    void performPutBackOperation();
    void performEmptyTrash();
    void startTrashRestore();
    void showVersionHistory(TreeViewNode *node);
    // The restore destination label and its choice ("Where to Restore?").
    void setRestoreDestination(const QString &path);
    QString restoreDestination() const;
    void openPanel();
    // The restore view's report of the trash restore: ended (any way), or abandoned before it
    // started.
    void restoreDidEnd();
    void resetDedupTrashUI() { restoreDidEnd(); }
    void stopProcess();
    // The restore view's progress panel, shown in place of the restore controls while a trash
    // restore started here runs (the shell's).
    void setProgressPanelLender(ProgressPanelLender lender) { mProgressPane->setLender(std::move(lender)); }
    void showProgressView() { mProgressPane->showProgressView(); }
    void removeProgressView() { mProgressPane->removeProgressView(); }
    ResultsProgressPane *progressPane() const { return mProgressPane; }

    // ---- Hooks the shell sets (tests answer them)
    void setRestoreTarget(ResultsRestoreTarget *target) { mRestoreTarget = target; }
    void setAlert(TitledAlert::Show alert) { mAlert.set(std::move(alert)); }
    // A Yes/No question; true for "Yes".
    void setQuestion(std::function<bool(const QString &)> ask) { mAsk = std::move(ask); }
    void setLogNotifier(TrashLogPosting::Notifier notify) { mPosting.notifier = std::move(notify); }
    void setLogReporter(TrashLogPosting::Reporter report) { mPosting.reporter = std::move(report); }
    void setSessionHandOff(SessionHandOff handOff) { mPosting.session = std::move(handOff); }
    void setFailureActions(SearchFailureActions actions) { mFailureActions = std::move(actions); }
    void setReindexingCheck(std::function<bool()> running) { mReindexing = std::move(running); }
    void setFolderChooser(ResultsRestoreDestination::Chooser choose) { mChooseFolder = std::move(choose); }
    // Gives each new account operation its engine and proxy; unset, the configured ones.
    void setOperationPreparer(std::function<void(VornOperation &)> prepare) { mPrepare = std::move(prepare); }

    // ---- State (tests read it)
    RestoreTreeModel *treeModel() const { return mModel; }
    QTreeView *outlineView() const { return mOutline; }
    bool isEmptyTrashInProgress() const { return mEmptyTrashInProgress; }
    QString putBackSessionFilePath() const { return mPutBackLog.filePath(); }
    QString deleteSessionFilePath() const { return mDeleteLog.filePath(); }
    // The versions item of the context menu shows for files of version 2 and up of
    // storage-service accounts.
    static bool offersVersions(const TreeViewNode *node, bool vornUser);

    // ---- Call-backs
    void MoveToOriginalFinishSuccessfully(VornMoveToOriginalController &operation, const QVariantMap &output) override;
    void MoveToOriginalDidFailWithError(const QString &message, VornMoveToOriginalController &operation) override;
    void deleteDidStart(VornDeleteController &operation) override;
    void deleteDidReceiveData(const QString &item) override;
    void deleteDidReceiveErrors(const QString &item) override;
    void deleteDidFinishSuccessfully(VornDeleteController &operation) override;
    void deleteDidFailWithError(const QString &message, VornDeleteController &operation) override;
    void deleteDidCancel(VornDeleteController &operation) override;
    void restoreVersionFromPanel(VersionViewController &panel) override;

    // Where a reported put-back name is in the tree: "/<device folder>/a/b" -> "a/b" outside the
    // newer database flow, "/a/b" -> "a/b" on it.
    static QString treePathOfMovedItem(const QString &reported, bool newDatabaseFlow);

private:
    friend class TrashDeduplicationViewControllerTestAccess;
    void setOperationName(const QString &text);
    void prepare(VornOperation &operation) const;
    void alert(const QString &text, const QString &title = QString());
    void listingFailed(const QString &error);
    void updatePlaceholder();
    void showContextMenu(const QPoint &point);
    QStringList restoreSetKeys() const;

    RestoreTreeModel *mModel = nullptr;
    std::unique_ptr<VornDeleteController> mDelete;
    std::unique_ptr<VornMoveToOriginalController> mPutBack;
    std::unique_ptr<VersionPanelFetch> mVersionFetch;
    TrashSessionLog mPutBackLog;
    TrashSessionLog mDeleteLog;
    TrashLogPosting mPosting;
    qint64 mPutBackCount = 0;
    QString mRestoreDeviceId;
    QString mRestoreNickName;
    bool mTrashLoadedOnce = false;
    bool mEmptyTrashInProgress = false;

    ResultsRestoreTarget *mRestoreTarget = nullptr;
    bool mListingFailedWithText = false;
    TitledAlert mAlert;
    std::function<bool(const QString &)> mAsk;
    SearchFailureActions mFailureActions;
    std::function<bool()> mReindexing;
    ResultsRestoreDestination::Chooser mChooseFolder;
    std::function<void(VornOperation &)> mPrepare;
    std::function<void()> mBack;

    QTreeView *mOutline = nullptr;
    QSplitter *mSplit = nullptr;
    QLabel *mMachineNameLbl = nullptr;
    QLabel *mOpLabel = nullptr;
    QLabel *itemsPlaceHolder = nullptr;
    QLabel *mRestoreDestinationLabel = nullptr;
    QPushButton *mPutBackFilesBtn = nullptr;
    QPushButton *emptyTrashBtn = nullptr;
    QPushButton *mRestoreNowBtn = nullptr;
    QPushButton *refreshButton = nullptr;
    QLabel *trashRefreshGuide = nullptr;
    QTimer *mRefreshGuideTimer = nullptr;
    QPushButton *mDestinationButton = nullptr;
    ResultsProgressPane *mProgressPane = nullptr;
};
