#pragma once

#include <QLineEdit>

#include "app/foundation/SessionHandOff.h"
#include "app/restore/VersionPanelFetch.h"
#include "app/restore/VersionViewController.h"
#include "common/rsync/RSyncAccountSearchController.h"
#include "common/rsync/RSyncDeleteController.h"
#include "app/search/ResultsProgressPane.h"
#include "app/search/ResultsRestoreDestination.h"
#include "app/search/ResultsRestoreTarget.h"
#include "app/search/SearchFailureActions.h"
#include "app/search/SearchPageControl.h"
#include "app/search/SearchPager.h"
#include "app/search/SearchResults.h"
#include "app/search/SearchShareRequest.h"
#include "app/views/TitledAlert.h"
#include "common/vorn/VornDeleteController.h"
#include "common/vorn/VornInfoControllers.h"
#include "common/vorn/VornSearchController.h"

#include <QSet>
#include <QUrl>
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

// The search view: runs a search of the signed-in account (pages of 1,000 through the storage
// service's engine, a listing-database search of a local device, or one dry run for a
// sister-service account), shows its items, keeps each shown page in a page file and moves
// between pages. Call-backs of the search operations arrive on this object's thread.
class SearchViewController : public QWidget,
                             public VornSearchDelegate,
                             public RSyncSearchDelegate,
                             public VornDeleteDelegate,
                             public RSyncDeleteDelegate,
                             public VersionPanelHolder,
                             private SearchPagerView {
public:
    explicit SearchViewController(QWidget *parent = nullptr);
    ~SearchViewController() override;

    // Builds the state and the search operation for the signed-in account's kind.
    void initializers();
    // Drops the results and makes a new search operation (another account or drive).
    void initializersAfterDisconnect();
    // A new local destination: a local search's location line names it.
    void showLocalLocation(const QString &destination);
    // Starts a search; an empty key does nothing.
    void searchforPath(const QString &key, const QString &root);
    // The page control: tag 0 the previous page, 1 the next.
    void NavigateContent(int tag) { mPager.NavigateContent(tag); }
    void fetchFromFileOrServer(int page) { mPager.fetchFromFileOrServer(page); }
    void showPageCount() { mPager.showPageCount(); }

    void setIsLocalSearch(bool local) { mIsLocalSearch = local; }
    bool isLocalSearch() const { return mIsLocalSearch; }
    void setContextualMenuLocalSearchFlag(bool value) { mIsLocalContextualMenuSearch = value; }
    void setMRestoreDeviceId(const QString &id) { mRestoreDeviceId = id; }
    void setMRestoreNickName(const QString &name) { mRestoreNickName = name; }
    bool mIsDBConnectionFailedFlag() const { return mIsDBConnectionFailed; }

    // Check marks of the results (full paths).
    void setChecked(const QString &path, bool checked);
    const QSet<QString> &checkedItems() const { return mCheckedItems; }
    // The name cell's check box of `row` (the root item stays as it is).
    void toggleCheckBoxState(int row);
    // The check-all box: a mixed box turns on; on checks every result, off unchecks them.
    void checkUncheckAllTreeNodes();
    void checkAllButtonState();
    // Sorts the results by a column; a selected result stays selected at its new row.
    void sortResults(int column, Qt::SortOrder order);
    // The right-click menu of `row` (-1: no row): restore, versions, delete and share.
    QMenu *contextMenuFor(int row);
    // Deletes the result in `row` alone (check marks are left as they are).
    void DeleteFileMenu(int row);
    // Asks "Would you like to delete the selected item(s)?"; the shell's alert by default.
    void setConfirmation(std::function<bool(const QString &)> ask) { mConfirm = std::move(ask); }
    // Deletes the checked results, with a session log of its own.
    void deleteButton();
    QString deleteSessionFilePath() const { return mDeleteSessionFilePath; }
    // The shell's session upload, day record and log report at the end of a delete.
    void setSessionHandOff(SessionHandOff handOff) { mSession = std::move(handOff); }
    // Queues the account for the engine's background database updater after a delete (the shell's).
    void setBackgroundRequest(std::function<void(const QString &opCode)> request) { mBackgroundRequest = std::move(request); }
    // The delete operation of storage-service results (made on first use).
    VornDeleteController &deleteController();
    // The delete operation of a sister-service account's results (made on first use).
    RSyncDeleteController &rsyncDeleteController();
    // The help page of the view, in the user's browser (the shell's opener).
    void onlineHelp();
    void setWebPageOpener(std::function<void(const QUrl &)> open) { mOpenWebPage = std::move(open); }
    // A page of the view (its help, a share link's page) through that opener; without one, in the
    // browser, the user told when none can be started.
    void openWebPage(const QUrl &page);

    // A web link to the checked results (storage-service accounts with the default key).
    void shareButton();
    SearchShareRequest &shareRequest() { return mShare; }
    // Shows an alert with "OK" (the shell's alert panel by default).
    void setAlert(TitledAlert::Show alert) { mAlert.set(std::move(alert)); }
    // The page's own search field: Return hands the typed text to `search` (the shell's search,
    // the same as the sidebar's field).
    void setSearchFieldHandler(std::function<void(const QString &)> search) { mSearchFieldHandler = std::move(search); }
    QLineEdit *searchField() const { return mSearchField; }
    // What the account, device and key phrases of a failed search set off (the shell's).
    void setFailureActions(SearchFailureActions actions) { mFailureActions = std::move(actions); }
    // What the back button does after the view let go: the restore view shown and listed again.
    void setBackAction(std::function<void()> back) { mBack = std::move(back); }
    // The back button: a running search is cancelled and the results go, unless a restore of
    // them is shown here.
    void DisplayRemoteView();

    // ---- Restore of results (through the restore view)
    // The restore view the restores are handed to (the shell's); without one the restore
    // buttons refuse with a clear reason.
    void setRestoreTarget(ResultsRestoreTarget *target) { mRestoreTarget = target; }
    // Restores the checked results (type 7), or the version chosen in an open version pane.
    void DownloadButton();
    // Restores the result in `row` (type 6), or the version chosen in an open version pane.
    void DownloadFileMenu(int row);
    // The destination label (text and tool tip) and the "Restore to:" choice.
    void setRestoreDestination(const QString &path);
    QString restoreDestination() const;
    void openPanel();
    void setFolderChooser(ResultsRestoreDestination::Chooser choose) { mChooseFolder = std::move(choose); }
    // Whether the local device searched is still there (the shell's); a local search's restore is
    // refused when it is gone. Unset: the searched drive's folder must exist.
    void setLocalVolumeCheck(std::function<bool()> present) { mLocalVolumePresent = std::move(present); }
    // The restore view's report of the restore it runs for this view.
    void restoreDidFinish();
    // The progress panel's stop button.
    void stopProcess();
    // The chosen local destination went away: a running search of the account ends here.
    void cancelSearchForEjectedDestination();
    // The restore view's progress panel, borrowed while a restore started here runs (the shell's).
    void setProgressPanelLender(ProgressPanelLender lender) { mProgressPane->setLender(std::move(lender)); }
    void showProgressView() { mProgressPane->showProgressView(); }
    void removeProgressView() { mProgressPane->removeProgressView(); }
    ResultsProgressPane *progressPane() const { return mProgressPane; }

    // ---- Versions of one result
    // Lists the versions of the result in `row` in the version pane.
    void ShowVersionHistory(int row);
    // Gives a new version operation its engine and proxy (the shell's); unset, the configured ones.
    void setVersionOperationPreparer(std::function<void(VornVersionHistoryController &)> prepare)
    {
        mPrepareVersions = std::move(prepare);
    }
    void restoreVersionFromPanel(VersionViewController &panel) override;

    // For the shell (engine path, proxy) and tests.
    VornSearchController *vornSearchController() const { return mVornSearch.get(); }
    RSyncAccountSearchController *rsyncSearchController() const { return mRsyncSearch.get(); }
    const QList<FileSystemNode> &mSearchResult() const { return mPager.results().items(); }
    bool isBusy() const { return mPageControl->isBusy(); }
    QTableWidget *table() const { return mTable; }

    // Storage-service search call-backs.
    QString restoreDeviceId() const override { return mRestoreDeviceId; }
    void searchDidStart(VornSearchController &operation) override;
    void searchDidReceiveData(const QVariantList &records, VornSearchController &operation) override;
    void searchDidFinishSuccessfully(VornSearchController &operation) override;
    void searchDidFailWithError(const QString &error, VornSearchController &operation) override;
    void searchDidCancel(VornSearchController &operation) override;
    bool answersDBConnectionFailed() const override { return true; }
    void setMIsDBConnectionFailed(bool failed) override { mIsDBConnectionFailed = failed; }

    // Delete call-backs.
    void deleteDidStart(VornDeleteController &operation) override;
    void deleteDidReceiveData(const QString &item) override;
    void deleteDidReceiveErrors(const QString &item) override;
    void deleteDidFinishSuccessfully(VornDeleteController &operation) override;
    void deleteDidFailWithError(const QString &message, VornDeleteController &operation) override;
    void deleteDidCancel(VornDeleteController &operation) override;
    // Folders the delete resolved while deleting on a local device; their rows leave the results.
    void addMListOfFolderDeleteResult(const QString &folder) override;

    // Sister-service delete call-backs.
    // The signed-in account's sign-in details (the shell's); a W2 account deletes through its own
    // form of the script.
    void setUserDetailsSource(std::function<QVariantMap()> details) { mUserDetails = std::move(details); }
    bool isW2Account() const override;
    void deleteDidStart(RSyncDeleteController &operation) override;
    void deleteDidReceiveData(const QVariantList &results) override;
    void deleteDidFinishSuccessfully(RSyncDeleteController &operation) override;
    void deleteDidFailWithError(const QString &message, RSyncDeleteController &operation) override;

    // Sister-service search call-backs.
    void searchDidStart(RSyncAccountSearchController &operation) override;
    void searchDidReceiveData(const QVariantList &records, RSyncAccountSearchController &operation) override;
    void searchDidFinishSuccessfully(RSyncAccountSearchController &operation) override;
    void searchDidFailWithError(const QString &error, RSyncAccountSearchController &operation) override;
    void searchDidCancel(RSyncAccountSearchController &operation) override;

private:
    friend class SearchViewControllerTestAccess;
    void cancelRunningSearch();
    void makeSearchController();
    SearchResults::Kind kind() const;
    void receive(const QVariantList &records);
    void finished();
    void failed();
    // The pager's view: the control is off while busy.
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
    void displayMessage(const QString &text);
    void removeArgumentsFile();
    bool searchIsRunning() const;
    void sessionLog(const QString &text, bool flush = true);
    void alert(const QString &text, const QString &title = QString());
    bool localVolumeGone();
    bool refuseRestoreStart();
    bool versionRowChosen() const;
    bool handOver(const class SearchRestoreSet &set, int type);
    void enableRestoreButton();
    void hideRestoreControls(bool hidden);
    void startOnlineDelete(const QStringList &paths);
    void startDelete(const QStringList &paths, const QString &title = QStringLiteral("Delete Operation"));
    // A sister-service account's snapshot items cannot be deleted: the alert, and true.
    bool refuseSnapshotDelete(const QStringList &paths);
    // One item the delete reports gone: the session log, the traces, the restore tree and the
    // listing database.
    void itemDeleted(const QString &shown, const QString &listed, bool log);
    void deleteStarted();
    void deleteSucceeded();
    void deleteFailed(const QString &message);
    // The rows a local device's delete reported leave the results and the device's listing.
    void removeLocalRows(const QStringList &reported, const QStringList &folders);
    // Uploads (unless cancelled), records and reports the ended delete.
    void handDeleteSession(const QString &status, bool upload);
    bool deleteLocalResults(const QSet<QString> &chosen, const QString &title);
    void shareItems(const QList<FileSystemNode> &chosen, bool fromMenu = false);
    QString shownPath(const FileSystemNode &item) const;

    bool mIsVorn = true;
    std::unique_ptr<VornSearchController> mVornSearch;
    std::unique_ptr<RSyncAccountSearchController> mRsyncSearch;
    SearchPager mPager{*this, QStringLiteral("Searching...")};
    bool mIsLocalSearch = false;
    bool mIsLocalContextualMenuSearch = false;
    bool mIsDBConnectionFailed = false;
    QString mRestoreDeviceId;
    QString mRestoreNickName;

    QSet<QString> mCheckedItems;
    std::function<bool(const QString &)> mConfirm;
    std::unique_ptr<VornDeleteController> mDelete;
    std::unique_ptr<RSyncDeleteController> mRsyncDelete;
    std::function<void(const QUrl &)> mOpenWebPage;
    // The running delete's kind, for its operation name and its end.
    enum class DeleteKind { Online, Local, Sister };
    DeleteKind mDeleteKind = DeleteKind::Online;
    QStringList mListOfFolderDeleteResult;
    // The folders chosen for the running local delete (without their slashes).
    QStringList mLocalFolderSet;
    // Paths the running delete took out of the account, for its listing database.
    QStringList mListingDeletes;
    TitledAlert mAlert;
    SearchFailureActions mFailureActions;
    std::function<void()> mBack;
    SearchShareRequest mShare;
    QStringList mDeleteResult;
    QString mDeleteSessionFilePath;
    QString mDeleteStartTime;
    SessionHandOff mSession;
    std::function<void(const QString &opCode)> mBackgroundRequest;
    std::function<QVariantMap()> mUserDetails;
    qint64 mTotalFileCount = 0;

    ResultsRestoreTarget *mRestoreTarget = nullptr;
    ResultsRestoreDestination::Chooser mChooseFolder;
    std::function<bool()> mLocalVolumePresent;
    std::function<void(VornVersionHistoryController &)> mPrepareVersions;
    std::unique_ptr<VersionPanelFetch> mVersionFetch;

    QLabel *mOpLabel = nullptr;
    QLabel *mOutputLabel = nullptr;
    QLabel *mLocationLabel = nullptr;
    // The computer line ("[My Quarvel: <name> ]").
    QLabel *mMachineName = nullptr;
    QLineEdit *mSearchField = nullptr;
    std::function<void(const QString &)> mSearchFieldHandler;
    QLabel *itemsPlaceHolder = nullptr;
    SearchPageControl *mPageControl = nullptr;
    QTableWidget *mTable = nullptr;
    QCheckBox *mCheckAll = nullptr;
    QMenu *mMenu = nullptr;
    bool mFillingTable = false;
    Qt::CheckState mCheckAllState = Qt::Unchecked;
    QSplitter *mSplit = nullptr;
    QLabel *mRestoreDestinationLabel = nullptr;
    QPushButton *mRestoreButton = nullptr;
    QPushButton *mDestinationButton = nullptr;
    // The toolbar's share and delete of the checked results.
    QPushButton *mSearchShareButton = nullptr;
    QPushButton *mSearchDeleteButton = nullptr;
    QPushButton *mHelpButton = nullptr;
    ResultsProgressPane *mProgressPane = nullptr;
};
