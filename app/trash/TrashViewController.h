#pragma once

#include "app/restore/VersionPanelFetch.h"
#include "app/restore/VersionViewController.h"
#include "app/search/ResultsProgressPane.h"
#include "app/search/SearchFailureActions.h"
#include "app/search/SearchPageControl.h"
#include "app/search/SearchPager.h"
#include "app/search/SearchResults.h"
#include "app/trash/TrashSessionLog.h"
#include "app/views/TitledAlert.h"
#include "common/vorn/VornDeleteController.h"
#include "common/vorn/VornMoveControllers.h"
#include "common/vorn/VornSearchController.h"

#include <QSet>
#include <QWidget>

#include <functional>
#include <memory>
#include <optional>

class QCheckBox;
class QLabel;
class QMenu;
class QPushButton;
class QSplitter;
class QTableWidget;

// The trash view of a standard storage-service account: lists the trash in pages of 1,000 (each
// kept in a page file), and puts checked items back, deletes them for good, or prepares their
// restore. Call-backs of the operations arrive on this object's thread.
class TrashViewController : public QWidget,
                            public VornSearchDelegate,
                            public VornDeleteDelegate,
                            public VornMoveToOriginalDelegate,
                            public VersionPanelHolder,
                            private SearchPagerView {
public:
    explicit TrashViewController(QWidget *parent = nullptr);
    ~TrashViewController() override;

    // Builds the state and the operations (after each sign-in).
    void initializers();
    // Drops the listing and makes the operations anew (another account or drive).
    void initializersAfterDisconnect();
    // Lists the trash below `root` for `key`; an empty key does nothing.
    void searchforPath(const QString &key, const QString &root);
    // The page control: tag 0 the previous page, 1 the next.
    void NavigateContent(int tag) { mPager.NavigateContent(tag); }
    void fetchFromFileOrServer(int page) { mPager.fetchFromFileOrServer(page); }
    void showPageCount() { mPager.showPageCount(); }

    void setChecked(const QString &path, bool checked);
    const QSet<QString> &checkedItems() const { return mCheckedItems; }
    // Check-all button state: 0 off, 1 mixed, 2 on (Qt::CheckState).
    int checkAllState() const;
    void checkUncheckAllNodes(bool checked);

    // Put back, delete forever and the restore button.
    void putBack();
    void deleteForever();
    void DownloadButton();
    // Asks "Would you like to delete the selected item(s)?"; the shell's alert by default.
    void setConfirmation(std::function<bool(const QString &)> ask) { mConfirm = std::move(ask); }
    // Shows an alert with "OK" (the shell's alert panel by default).
    void setAlert(TitledAlert::Show alert) { mAlert.set(std::move(alert)); }
    // The restore view's hand-over of a trash restore (restore type 4); set by the shell. Without
    // it the restore button refuses with a clear reason instead of pretending to restore.
    void setRestoreStarter(std::function<bool(int restoreType)> start) { mStartRestore = std::move(start); }
    // Where the operations' log notification (name, object, user info) and the engine's log report
    // go: the shell's session bus and link. Unset, nothing is posted.
    using LogNotifier = TrashLogPosting::Notifier;
    void setLogNotifier(LogNotifier notify) { mPosting.notifier = std::move(notify); }
    void setLogReporter(TrashLogPosting::Reporter report) { mPosting.reporter = std::move(report); }
    void setSessionHandOff(SessionHandOff handOff) { mPosting.session = std::move(handOff); }
    // What the account, device and key phrases of a failed listing set off (the shell's).
    void setFailureActions(SearchFailureActions actions) { mFailureActions = std::move(actions); }
    // Back to the restore view (after the key alert of a refused put back).
    void setBackAction(std::function<void()> back) { mBack = std::move(back); }
    // The back button: a running listing is cancelled and the list goes, unless a restore of it
    // is shown here.
    void DisplayRemoteView();
    // The restore destination: shown in the label (text and tool tip); `openPanel` lets the user
    // pick a writable folder ("Where to Restore?"), kept in the account's restore-destination file.
    void setRestoreDestination(const QString &path);
    // Told the folder the user picked here, so the other views restore there too.
    void setDestinationChosen(std::function<void(const QString &folder)> chosen) { mDestinationChosen = std::move(chosen); }
    QString restoreDestination() const;
    void openPanel();
    // The folder chooser (a cancelled choice answers nothing); a folder dialog by default.
    void setFolderChooser(std::function<std::optional<QString>(const QString &start)> choose)
    {
        mChooseFolder = std::move(choose);
    }
    // Whether the restore view runs a restore now (the shell's); a second one is refused.
    void setRestoreRunningCheck(std::function<bool()> running) { mRestoreRunning = std::move(running); }
    // The restore view's end of a trash restore (finished, failed, cancelled or abandoned after
    // the device check): the restore button is usable again.
    void restoreDidEnd();
    // The restore view's progress panel, shown in place of the restore controls while a trash
    // restore started here runs, and its stop button's way to the restore view (the shell's).
    void setProgressPanelLender(ProgressPanelLender lender) { mProgressPane->setLender(std::move(lender)); }
    void setRestoreStopper(std::function<void()> stop) { mStopRestore = std::move(stop); }
    void showProgressView() { mProgressPane->showProgressView(); }
    void removeProgressView() { mProgressPane->removeProgressView(); }
    ResultsProgressPane *progressPane() const { return mProgressPane; }
    void stopProcess();
    QString putBackSessionFilePath() const { return mPutBackLog.filePath(); }
    QString deleteSessionFilePath() const { return mDeleteLog.filePath(); }

    // ---- Versions of one trashed file, in the view's version panel
    // The right-click menu of `row` (-1: no row): its versions item is enabled only for a file
    // with two or more versions.
    QMenu *contextMenuFor(int row);
    void ShowVersionHistory(int row);
    // Gives a new version operation its engine and proxy (the shell's); unset, the configured ones.
    void setVersionOperationPreparer(std::function<void(VornVersionHistoryController &)> prepare)
    {
        mPrepareVersions = std::move(prepare);
    }
    // The restore view's start of a chosen version's restore (the shell's).
    void setVersionRestoreStarter(std::function<void(VersionViewController &)> start)
    {
        mStartVersionRestore = std::move(start);
    }
    void restoreVersionFromPanel(VersionViewController &panel) override;

    // For the shell (engine path, proxy) and tests.
    VornSearchController *searchController() const { return mSearch.get(); }
    VornDeleteController *deleteController() const { return mDelete.get(); }
    VornMoveToOriginalController *putBackController() const { return mPutBack.get(); }
    const QList<FileSystemNode> &mSearchResult() const { return mPager.results().items(); }
    bool isBusy() const { return mPageControl->isBusy(); }
    QTableWidget *table() const { return mTable; }

    // Listing call-backs.
    void searchDidStart(VornSearchController &operation) override;
    void searchDidReceiveData(const QVariantList &records, VornSearchController &operation) override;
    void searchDidFinishSuccessfully(VornSearchController &operation) override;
    void searchDidFailWithError(const QString &error, VornSearchController &operation) override;
    void searchDidCancel(VornSearchController &operation) override;

    // Delete-forever call-backs.
    void deleteDidStart(VornDeleteController &operation) override;
    void deleteDidReceiveData(const QString &item) override;
    void deleteDidReceiveErrors(const QString &item) override;
    void deleteDidFinishSuccessfully(VornDeleteController &operation) override;
    void deleteDidFailWithError(const QString &message, VornDeleteController &operation) override;
    void deleteDidCancel(VornDeleteController &operation) override;

    // Put-back call-backs.
    void MoveToOriginalFinishSuccessfully(VornMoveToOriginalController &operation, const QVariantMap &output) override;
    void MoveToOriginalDidFailWithError(const QString &message, VornMoveToOriginalController &operation) override;

private:
    friend class TrashViewControllerTestAccess;
    void makeControllers();
    SearchResults::Kind kind() const;
    void updateCheckAll();
    // The pager's view.
    SearchResults::Kind pageKind() const override { return kind(); }
    void reloadTable() override;
    void setSegments(std::optional<bool> previous, std::optional<bool> next) override
    {
        mPageControl->setSegments(previous, next);
    }
    void startAnimation() override;
    void stopAnimation() override;
    void setOperationText(const QString &text) override;
    void setResultText(const QString &text) override { displayMessage(text); }
    void pageWillChange() override { mCheckedItems.clear(); }
    void displayMessage(const QString &text);
    void setButtonsEnabled(bool enabled);
    QStringList checkedPaths() const;
    void alert(const QString &text, const QString &title = QString());
    void hideRestoreControls(bool hidden);

    std::unique_ptr<VornSearchController> mSearch;
    std::unique_ptr<VornDeleteController> mDelete;
    std::unique_ptr<VornMoveToOriginalController> mPutBack;
    SearchPager mPager{*this, QStringLiteral("Searching in Trash...")};

    QSet<QString> mCheckedItems;
    QStringList mEmptyTrashResult;
    qint64 mTotalFileCount = 0;
    TrashSessionLog mPutBackLog;
    TrashSessionLog mDeleteLog;
    TrashLogPosting mPosting;
    std::function<bool(const QString &)> mConfirm;
    std::function<void(const QString &)> mDestinationChosen;
    TitledAlert mAlert;
    std::function<bool(int)> mStartRestore;
    std::function<bool()> mRestoreRunning;
    std::function<void()> mStopRestore;
    std::function<void()> mBack;
    std::function<void(VornVersionHistoryController &)> mPrepareVersions;
    std::function<void(VersionViewController &)> mStartVersionRestore;
    std::unique_ptr<VersionPanelFetch> mVersionFetch;
    SearchFailureActions mFailureActions;
    std::function<std::optional<QString>(const QString &)> mChooseFolder;

    QCheckBox *checkAllButton = nullptr;
    // The computer line ("[My Quarvel: <name> ]").
    QLabel *mMachineNameLbl = nullptr;
    QLabel *mOpLabel = nullptr;
    QLabel *mOutputLabel = nullptr;
    QLabel *noItemSelectedLbl = nullptr;
    QLabel *mRestoreDestinationLabel = nullptr;
    QLabel *itemsPlaceHolder = nullptr;
    SearchPageControl *mPageControl = nullptr;
    QPushButton *mRestoreButton = nullptr;
    QPushButton *mPutbackFileBtn = nullptr;
    QPushButton *mDeleteForeverBtn = nullptr;
    QTableWidget *mTable = nullptr;
    QPushButton *mDestinationButton = nullptr;
    ResultsProgressPane *mProgressPane = nullptr;
    QSplitter *mSplit = nullptr;
    QMenu *mMenu = nullptr;
};
