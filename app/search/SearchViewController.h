#pragma once

#include "rsync/RSyncAccountSearchController.h"
#include "search/SearchResults.h"
#include "vorn/VornSearchController.h"

#include <QWidget>

#include <memory>
#include <optional>

class QLabel;
class QPushButton;
class QTableWidget;

// The search view: runs a search of the signed-in account (pages of 1,000 through the storage
// service's engine, a listing-database search of a local device, or one dry run for a
// sister-service account), shows its items, keeps each shown page in a page file and moves
// between pages. Call-backs of the search operations arrive on this object's thread.
class SearchViewController : public QWidget, public VornSearchDelegate, public RSyncSearchDelegate {
public:
    explicit SearchViewController(QWidget *parent = nullptr);
    ~SearchViewController() override;

    // Builds the state and the search operation for the signed-in account's kind.
    void initializers();
    // Drops the results and makes a new search operation (another account or drive).
    void initializersAfterDisconnect();
    // Starts a search; an empty key does nothing.
    void searchforPath(const QString &key, const QString &root);
    // The page control: tag 0 the previous page, 1 the next.
    void NavigateContent(int tag);
    void fetchFromFileOrServer(int page);
    void showPageCount();

    void setIsLocalSearch(bool local) { mIsLocalSearch = local; }
    bool isLocalSearch() const { return mIsLocalSearch; }
    void setContextualMenuLocalSearchFlag(bool value) { mIsLocalContextualMenuSearch = value; }
    void setMRestoreDeviceId(const QString &id) { mRestoreDeviceId = id; }
    void setMRestoreNickName(const QString &name) { mRestoreNickName = name; }
    bool mIsDBConnectionFailedFlag() const { return mIsDBConnectionFailed; }

    // For the shell (engine path, proxy) and tests.
    VornSearchController *vornSearchController() const { return mVornSearch.get(); }
    RSyncAccountSearchController *rsyncSearchController() const { return mRsyncSearch.get(); }
    const QList<FileSystemNode> &mSearchResult() const { return mResults.items(); }
    QString operationText() const;
    QString resultText() const;
    bool placeholderShown() const;
    bool previousEnabled() const;
    bool nextEnabled() const;
    bool isBusy() const { return mBusy; }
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

    // Sister-service search call-backs.
    void searchDidStart(RSyncAccountSearchController &operation) override;
    void searchDidReceiveData(const QVariantList &records, RSyncAccountSearchController &operation) override;
    void searchDidFinishSuccessfully(RSyncAccountSearchController &operation) override;
    void searchDidFailWithError(const QString &error, RSyncAccountSearchController &operation) override;
    void searchDidCancel(RSyncAccountSearchController &operation) override;

private:
    void makeSearchController();
    SearchResults::Kind kind() const;
    void receive(const QVariantList &records);
    void finished();
    void failed();
    void reloadTable();
    // The page control's segments (unset: unchanged); the control is off while busy.
    void setSegments(std::optional<bool> previous, std::optional<bool> next);
    void startAnimation();
    void stopAnimation();
    void displayMessage(const QString &text);
    void removeArgumentsFile();
    bool searchIsRunning() const;

    bool mIsVorn = true;
    std::unique_ptr<VornSearchController> mVornSearch;
    std::unique_ptr<RSyncAccountSearchController> mRsyncSearch;
    SearchResults mResults;
    QVariantList mShownEntries;
    QString mLastRefId;
    bool mIsLocalSearch = false;
    bool mIsLocalContextualMenuSearch = false;
    bool mIsDBConnectionFailed = false;
    bool mBusy = false;
    bool mPreviousSegment = false;
    bool mNextSegment = false;
    QString mRestoreDeviceId;
    QString mRestoreNickName;

    QLabel *mOpLabel = nullptr;
    QLabel *mOutputLabel = nullptr;
    QLabel *mLocationLabel = nullptr;
    QLabel *itemsPlaceHolder = nullptr;
    QPushButton *mPrevious = nullptr;
    QPushButton *mNext = nullptr;
    QTableWidget *mTable = nullptr;
};
