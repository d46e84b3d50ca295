#pragma once

#include <QDateTime>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QVariantMap>

#include <functional>

class LogViewController;
class MonitorTargetOpener;
class QTableWidget;
class QWidget;
class VurivevAzoveriController;

// What the session logs take from the monitor: the opener of files, and the work of its neighbours
// that the start-up request files ask for.
struct SessionLogsHost {
    MonitorTargetOpener *opener = nullptr;
    std::function<void()> remoteInstall;
    std::function<void()> manageSchedules;
    std::function<void()> closeFullDiskAccessWindow;
};

// The monitor's session logs: the logs viewer in a window of its own (made on first use, released
// when its window closes unless a backup or restore runs), the offer of the older logs, the simple
// session-log list window, and the request files other programs leave ("viewLogs",
// "remoteInstall", "viewManageScheduleJobs"), each removed before it is carried out.
class MonitorSessionLogs : public QObject {
    Q_OBJECT
public:
    explicit MonitorSessionLogs(SessionLogsHost host, QObject *parent = nullptr);
    ~MonitorSessionLogs() override;

    // Carries out "ViewLogs" and the engine's log notifications the controller passes on.
    void follow(VurivevAzoveriController *controller);

    void initLogView();
    void viewSessionLog();
    void showLogsWindow();
    void logNotificationProcessor(const QVariantMap &info);
    // The logs window closed.
    void clearLog();
    void createPlistForOldSessionLogs();
    bool isOldSessionLogsFolderExist() const;
    void showArchiveSessionLogs();
    void shouldShowLogView();

    // The session-log list window.
    struct Row {
        QString filePath;
        QString description;
        QDateTime startTime; // invalid when the name's second part is no date
    };
    static Row rowForFile(const QString &folder, const QString &name);
    void reloadSessionLogs();
    QList<Row> sessionLogArray() const { return mRows; }
    void viewLog();
    void openSelectedSessionLogs(const QList<int> &rows);
    void deleteSelectedSessionLogs(const QList<int> &rows);
    // The web console's "DeleteLog": "logFile" of the "operation"'s folder.
    void deleteLogFromRemote(const QVariantMap &request);
    // An engine "InProgressLog" record with the field names the viewer reads.
    static QVariantMap engineLogRecord(const QVariantMap &data);

    QWidget *logsWindow() const;

private:
    friend class MonitorSessionLogsTestAccess;
    QString oldLogsListFile() const;
    QString oldFolder() const;
    QString newFolder() const;
    void fillListTable();

    SessionLogsHost mHost;
    QPointer<QWidget> mLogsWindow;
    QPointer<LogViewController> mViewer;
    bool mShowLogs = false;
    QList<Row> mRows;
    QPointer<QWidget> mListWindow;
    QPointer<QTableWidget> mListTable;
    QPointer<QWidget> mBuiltInViewer;
};
