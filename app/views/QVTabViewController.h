#pragma once

#include "app/views/QVMainTableView.h"

#include <QLabel>
#include <QLineEdit>
#include <QList>
#include <QListWidget>
#include <QPair>
#include <QProgressBar>
#include <QPushButton>
#include <QStackedWidget>
#include <QString>
#include <QVariantMap>
#include <QWidget>

class QAction;
class QMainWindow;

// The sidebar of the main window: the account's sign-in button and quota line above the list of
// views, the pages of those views, and the sign-in panel's container that covers the pages
// while nobody is signed in.
class QVTabViewController : public QWidget {
    Q_OBJECT

public:
    // Titles of the pages, as the list shows them.
    static inline const QString kBackup = QStringLiteral("Backup");
    static inline const QString kRestore = QStringLiteral("Restore");
    static inline const QString kScheduler = QStringLiteral("Scheduler");
    static inline const QString kSync = QStringLiteral("Sync");
    static inline const QString kSettings = QStringLiteral("Settings");
    static inline const QString kSearch = QStringLiteral("Search");
    static inline const QString kTrash = QStringLiteral("Trash");
    static inline const QString kLocalBackup = QStringLiteral("Local Backup");

    explicit QVTabViewController(QWidget *parent = nullptr);

    // The pages in sidebar order, each with its title; the sidebar becomes the window's content.
    void setControllers(const QList<QPair<QString, QWidget *>> &controllers, QMainWindow *window);
    QStringList itemTitles() const;
    QString selectedTitle() const;
    bool selectItem(const QString &title);
    // The user's own way to the scheduler (its sidebar row, the Scheduler button under the
    // next-event lines): the page shows and `schedulerChosen` asks for the job that runs next.
    void showSchedulerScreen();
    void displayBackupView() { selectItem(kBackup); }
    void displayRemoteView() { selectItem(kRestore); }
    // Empties the sidebar's search field (leaving a search or trash page).
    void clearSearchField();
    // The logs view in place of the sign-in panel.
    void loadViewLog(QWidget *logsView);

    // Hides or shows everything that needs a signed-in account; the upgrade button stays hidden
    // for a sub-account.
    void setSignedInItemsHidden(bool hidden, bool isSubAccount);
    // The sign-in panel over the pages (`mLoginContainerView`); null takes it away.
    void showLoginPanel(QWidget *panel);
    QWidget *loginPanel() const { return mLoginPanel; }

    // The sign-in button reads the account name, truncated in the middle; a long name is also
    // its tooltip.
    void setLoginButtonTitle(const QString &accountName);
    // The quota line after sign-in, from the sign-in details' "QuarvelQuota" and
    // "QuarvelQuotaUsed" (bytes).
    void setQuotaLineAtSignIn(const QVariantMap &details, const QString &planType, bool isSubAccount);
    // Integer percent; shown capped at 100, a negative value ignored.
    void setPercentage(int percent);
    // The storage-service quota {"totalquota", "usedquota"} (byte texts): the line's text and bar;
    // a full bar tells quotaBarFull.
    void VornQuotaCalculationDidFinishSuccessfully(const QVariantMap &output);
    // The storage-service quota (bytes) of the last answer; a new query clears them.
    void setMVornUsedQuota(double bytes) { mVornUsedQuota = bytes; }
    void setMVornTotalQuota(double bytes) { mVornTotalQuota = bytes; }
    double mVornUsedQuotaBytes() const { return mVornUsedQuota; }
    double mVornTotalQuotaBytes() const { return mVornTotalQuota; }

signals:
    // The quota bar reached 100 % for the signed-in account.
    void quotaBarFull();
    // The sidebar's controls, for the main controller to carry out: a search of the typed text
    // (Return in the search field), the account menu's sign-out, the upgrade page, the session
    // logs, the selected view's help page and the sign-in panel.
    void searchRequested(const QString &text);
    void signOutRequested();
    void upgradeRequested();
    void viewLogsRequested();
    void helpRequested();
    void showSignInRequested();
    // "Backup in progress": the user asks to see the running backup.
    void backupUnderwayRequested();
    // The user leaves the page of this sidebar title for another one.
    void tabLeaving(const QString &title);
    // The page of this sidebar title is now the one shown.
    void tabShown(const QString &title);
    // The user, not another view, opened the scheduler page.
    void schedulerChosen();

public:
    void setControlsStatus(bool enabled);
    void setIsLoggedIn(bool loggedIn) { mTableView->setIsLoggedIn(loggedIn); }
    bool isLoggedIn() const { return mTableView->isLoggedIn(); }
    void holdAllDefaultFrames() {}
    void updateSelectedItemFont();
    void setBackupMiniProgressHidden(bool hidden);
    // The running backup's percentage in the mini progress box ("%@ %%").
    void setBackupMiniPercentage(const QString &text);
    // The scheduler's lines under the list: the heading, whose tool tip names the account of a
    // scheduled job paused or in progress (`itemUser` is the item's user key, empty for none), the
    // next-schedule text and the header button that opens the scheduler.
    void setSchedulerMiniHeadingString(const QString &text, const QString &itemUser);
    // Signed out: no account's next event, and no Scheduler button to reach one.
    void clearSchedulerLines();
    void setNextScheduleString(const QString &text);
    void displayTabHeaderButtons(bool shown);
    // The hint to refresh the restore listing after a backup; ignored while a backup runs.
    void setDisplayRefreshGuide(bool shown) { mDisplayRefreshGuide = shown; }
    // The restore listing is to be read again when its page is next shown (it was busy when a
    // backup or a rename changed the account).
    void setMFirstLoginRefresh(bool value) { mFirstLoginRefresh = value; }
    bool isFirstLoginRefresh() const { return mFirstLoginRefresh; }
    bool displayRefreshGuide() const { return mDisplayRefreshGuide; }
    void setMIsTrashTreeViewRestoreProgress(bool value) { mTrashTreeRestore = value; }
    bool mIsTrashTreeViewRestoreProgress() const { return mTrashTreeRestore; }
    void setTrashSearchInProgress(bool value) { mTrashSearch = value; }
    bool isTrashSearchInProgress() const { return mTrashSearch; }
    void setSearchInProgress(bool value) { mSearch = value; }
    bool isSearchInProgress() const { return mSearch; }
    bool isDisplayingVisualHelp() const { return mVisualHelpShown; }
    void setDisplayingVisualHelp(bool shown) { mVisualHelpShown = shown; }
    void hideVisualHelp() { mVisualHelpShown = false; }
    void hideEnableAllScheduleJobsWindow() {}
    void enableBackupUnderwayButton() { mBackupUnderwayButton->setEnabled(true); }
    // The saved-changes box under the pages (image "tab_successful"): a tab shows it for a moment
    // after it saved its changes.
    void setSaveChangesBoxHidden(bool hidden) { mSaveChangesBox->setHidden(hidden); }
    QLabel *saveChangesBox() const { return mSaveChangesBox; }

    QVMainTableView *mTableView;
    QStackedWidget *mTabView;
    QPushButton *mLoginButton;
    // The account button's menu ("Sign Out").
    QAction *mSignOutAction;
    QPushButton *mUpgradeButton;
    QPushButton *mViewLogsButton;
    QPushButton *mOnlineHelpButton;
    QPushButton *mShowLoginPanelButton;
    QPushButton *mBackupUnderwayButton;
    QPushButton *visualHelpButton;
    QLabel *mQuotaLable;
    QLabel *mTotalQuota;
    QProgressBar *mQuotaProgressIndicator;
    QProgressBar *QuotaCalculationIndicator;
    QWidget *mQuotaTriggerView;
    QLineEdit *mSearchField;
    QWidget *mBackupMiniProgressBox;
    QLabel *mSchedulerMiniHeading;
    QLabel *mNextScheduleLabel;
    QPushButton *mSchedulerHeaderButton;
    // The backup timer's text (countdown, scanning, "Initializing...").
    QLabel *mBackupTimerDisplay;
    QWidget *mainBGView;
    QWidget *mLoginContainerView;

protected:
    // The window background with its sidebar band behind the sidebar and the pages.
    void paintEvent(QPaintEvent *event) override;

private:
    friend class QVTabViewControllerTestAccess;
    QList<QWidget *> signedInItems() const;
    void keepPagesRoom();

    QWidget *mLoginPanel = nullptr;
    QWidget *mPagesBox;
    bool mTrashTreeRestore = false;
    bool mTrashSearch = false;
    bool mSearch = false;
    bool mVisualHelpShown = false;
    bool mDisplayRefreshGuide = false;
    bool mFirstLoginRefresh = false;
    double mVornUsedQuota = 0;
    double mVornTotalQuota = 0;
    QLabel *mBackupMiniPercentage = nullptr;
    QLabel *mSaveChangesBox = nullptr;
};
