#pragma once

#include "common/foundation/LogParseOperation.h"

#include <QStringList>
#include <QVariantMap>
#include <QWidget>

#include <functional>

class QListWidget;
class QPlainTextEdit;
class QPushButton;
class QTableWidget;

// The logs viewer both programs show: the session-record day files by date (newest first), the
// records of the chosen day, each named by its operation's name, and the chosen record's session log
// (only files below the viewer's log folders, never through a link) or, without one, its summary.
// The row of a running operation comes from "logNotification" while it runs; once it ends, its
// record alone stands for it. An archive-logs button calls back the window that hosts the viewer.
class LogViewController : public QWidget {
    Q_OBJECT
public:
    struct Host {
        std::function<void()> showLogsWindow;
        std::function<void()> showArchiveSessionLogs;
        // The order of the "Duration" column when its header is clicked; without it the column
        // does not sort.
        std::function<bool(const QString &, const QString &)> durationLessThan;
    };

    explicit LogViewController(Host host, QWidget *parent = nullptr);

    // Takes in the day files of a folder (its "LOGXML" sub-folder) from now on.
    void MoveOldLogsAtPath(const QString &folder);
    QStringList folders() const { return mFolders; }
    void initializers();
    // Reads the day files again, then asks the host to show the window.
    void reloadLogViewOnTableViewSelectionChange();
    void applySelectionToTableViewRow(int row);
    // The old folder was just taken in: its days join the list.
    void initializeOldSessionLogs();
    void reloadTableViewForlOldlogs();
    // A running operation's row: "optype", "status", "datetime" of the notification's user info. The
    // operation counts as running while its status says "progress".
    void receivelogNotification(const QVariantMap &info);
    // The last record still runs, or an earlier one of another kind has not ended yet.
    bool isAnyBackupOrRestoreRunning() const { return mRunning || !mRunningKinds.isEmpty(); }
    // The kinds of operation that were running when the engine link dropped, so the engine can
    // close their records when the link is back. Rebuilt once per drop, from the kinds the
    // notifications left running.
    void setRemovedCalledOnce(bool removed) { mRemovedCalledOnce = removed; }
    void removeInprogressLog();
    QStringList inProgressOperations() const { return mInProgressOperations; }
    void clearInProgressOperations() { mInProgressOperations.clear(); }
    // The web console asked to delete a session log: a plain file name in the operation's folder
    // below the first log folder, never a link. False when nothing was deleted.
    bool deleteLogFromRemote(const QString &logFile, const QString &operation);
    void setIsDeleteFromWeb(bool fromWeb) { mIsDeleteFromWeb = fromWeb; }
    void setOperationFilename(const QString &name) { mOperationFilename = name; }
    void setOperationType(const QString &type) { mOperationType = type; }
    bool isDeleteFromWeb() const { return mIsDeleteFromWeb; }
    void themeChanged();

    QListWidget *daysList() const { return mDays; }
    QTableWidget *mTableView() const { return mTable; }
    QList<LogParseOperation::DayFile> days() const { return mDayFiles; }
    QPushButton *archiveButton() const { return mArchive; }

private:
    friend class LogViewControllerTestAccess;
    void reload();
    // Reads the days again and keeps the chosen day (or the chosen row of the newest) in view.
    void reloadKeepingDay();
    void showDay(int index);
    void showRecord(int row);
    void fillTable();
    void sortByDuration();
    bool isBelowLogFolders(const QString &path) const;

    Host mHost;
    QStringList mFolders;
    QList<LogParseOperation::DayFile> mDayFiles;
    QList<SessionLogRecord> mRecords;
    QVariantMap mLive;
    bool mRunning = false;
    QStringList mRunningKinds;
    QStringList mInProgressOperations;
    bool mRemovedCalledOnce = false;
    bool mIsDeleteFromWeb = false;
    QString mOperationFilename;
    QString mOperationType;
    bool mDurationDescending = false;
    QListWidget *mDays;
    QTableWidget *mTable;
    QPlainTextEdit *mText;
    QPushButton *mArchive;
};
