#pragma once

#include "monitor/windows/DisplayWindow.h"

#include <QDateTime>
#include <QObject>
#include <QPointer>
#include <QRect>
#include <QUrl>
#include <QVariantMap>

#include <functional>

class DistributedNotificationCenter;
class QCheckBox;
class QLabel;
class QPlainTextEdit;
class QProgressBar;
class QPushButton;
class QTableWidget;
class QTimer;
class QVLevelIndicator;
class QWidget;

// What the status windows ask of the monitor around them.
struct DisplayHost {
    std::function<void(const QVariantMap &message, int tag)> sendData;
    std::function<QVariantMap()> userDetails;
    std::function<void()> openLogfile;
    std::function<void(const QString &account)> upgradeAccount;
    std::function<bool(const QString &account)> isVornUser;
    // Starts the quota calculation for the account: a private-cloud account asks its own storage
    // server, any other the account server.
    std::function<void(const QString &account, bool privateCloud)> fetchQuota;
    // Opens a file or web page on the desktop; empty: QDesktopServices.
    std::function<bool(const QUrl &url)> openUrl;
    DistributedNotificationCenter *notifications = nullptr;
    QString consoleUser; // empty: the session's
    // Where the panel shows the tray icon; none or empty: the pop-ups only keep to the usable area.
    std::function<QRect()> trayGeometry;
    // Whether one of the monitor's desktop notes is on screen: the desktop shows them in the corner
    // the pop-ups use. None: never.
    std::function<bool()> notesOnScreen;
};

// The monitor's pop-up windows: the status window with the last job, quota, next job and sync
// state, the service's notification, the session-log list with its viewer, and the small
// message window. All run on the main thread; `displayDesktopNotfn` may be called from any.
class DisplayController : public QObject {
    Q_OBJECT

public:
    explicit DisplayController(DisplayHost host, QObject *parent = nullptr);
    ~DisplayController() override;

    // The status notification: `showNow` pops the window up even for a silent update. The user's
    // own request (`showNow`) opens it at once; one of the monitor's (after a job, on a sync event)
    // waits while a desktop note of the monitor is on screen, and opens when `notesGone` says so.
    void displayDesktopNotfn(bool showNow, bool businessUser, const QVariantMap &data);
    void notesGone();
    bool statusWaitsForNotes() const { return mStatusWaitsForNotes; }
    void displayDesktopNotificationWithData(const QVariantMap &data);
    void ResetUpgradeButtonChangesForNonBusinessUser();
    void openNotificationURL();

    // Quota line.
    void fetchQuota();
    void VornQuotaCalculationDidFinishSuccessfully(const QVariantMap &output);
    void VornQuotaCalculationDidFailWithError();
    void setQuotaLableForQuotaCalculation();
    bool updateQuotaDetails(const QVariantMap &figures, const QString &account);
    bool isUserPrivateCloudUser(const QString &account) const;

    // "Don't show again".
    void saveDisableNotificationSettings();
    void updateScheduler();

    // Session logs.
    struct SessionLog {
        QString filePath;
        QString description;
        QDateTime startTime; // invalid when the name carries no date
    };
    void didClickViewLogs();
    // The status window's log button: the monitor opens the last job's session log.
    void openLogs();
    void reloadSessionLogs();
    QList<SessionLog> sessionLogs() const { return mSessionLogs; }
    void openSelectedSessionLogs();
    void deleteSelectedSessionLogs();
    void openLogViewerForFile(const QString &path);

    // The small message window (nothing in the monitor opens it).
    void displayMessage(const QVariantMap &message);
    void close();
    // The account signed out: the status window and the sign-in panel, which show it, go (one that
    // waits for the desktop's notes too).
    void closeAccountWindows();

    // The windows and controls, for the layout and tests.
    QWidget *statusWindow() const { return mStatusWindow; }
    QWidget *promotionWindow() const { return mPromotionWindow; }
    QWidget *sessionLogWindow() const { return mSessionLogWindow; }
    QTableWidget *sessionLogTableView() const { return mSessionLogTable; }
    QPlainTextEdit *logViewer() const { return mLogViewer; }
    DisplayWindow *displayWindow() const { return mDisplayWindow; }
    QLabel *label(const QString &name) const;
    QWidget *section(const QString &name) const;
    QCheckBox *dontshowNotificationBtn() const { return mDontShow; }
    QPushButton *fetchQuotaButton() const { return mFetchQuota; }
    QVLevelIndicator *quotaInd() const { return mQuotaInd; }
    QProgressBar *quotaCalculationIndicator() const { return mQuotaSpinner; }
    QString notificationURL() const { return mNotificationUrl; }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

signals:
    // The queued status notification has been laid out (shown or not).
    void statusUpdated();

private:
    QRect trayGeometry() const;
    void buildStatusWindow();
    void buildPromotionWindow();
    void applyStatus(bool showNow, bool businessUser, const QVariantMap &data);
    void layOut();
    void showStatusWindow();
    void statusTimeIsUp();
    bool openUrl(const QUrl &url) const;
    QString consoleUser() const;

    DisplayHost mHost;
    QWidget *mStatusWindow = nullptr;
    QWidget *mPromotionWindow = nullptr;
    QWidget *mSessionLogWindow = nullptr;
    QTableWidget *mSessionLogTable = nullptr;
    QWidget *mLogViewerWindow = nullptr;
    QPlainTextEdit *mLogViewer = nullptr;
    QPointer<DisplayWindow> mDisplayWindow;
    QTimer *mDisplayWindowTimer = nullptr;
    // Closes a status window nobody asked for; `mStatusShownOnRequest` while the shown one was.
    QTimer *mStatusCloseTimer = nullptr;
    bool mStatusShownOnRequest = false;
    QCheckBox *mDontShow = nullptr;
    QPushButton *mFetchQuota = nullptr;
    QPushButton *mUpgradeButton = nullptr;
    QVLevelIndicator *mQuotaInd = nullptr;
    // Runs while a quota calculation is out.
    QProgressBar *mQuotaSpinner = nullptr;
    QString mNotificationUrl;
    QList<SessionLog> mSessionLogs;
    bool mFirstTimeDisplay = true;
    int mErrorLines = 0;
    bool mHasAccountCancelText = false;
    bool mStatusWaitsForNotes = false;
};
