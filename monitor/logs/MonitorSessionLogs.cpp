#include "monitor/logs/MonitorSessionLogs.h"

#include "common/foundation/UserRequestFiles.h"
#include "common/logging/ZPLogger.h"
#include "common/platform/PropertyList.h"
#include "common/platform/StandardPath.h"
#include "common/platform/ZPLocalizedString.h"
#include "monitor/shell/MonitorTargetOpener.h"
#include "monitor/shell/VurivevAzoveriController.h"
#include "monitor/theme/MonitorWidgets.h"
#include "common/ui/LogViewController.h"
#include "monitor/views/ViewKitDrawing.h"
#include "common/ui/ZPUtilityWindows.h"

#include <QAction>
#include <QCloseEvent>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHeaderView>
#include <QPlainTextEdit>
#include <QTableWidget>
#include <QVBoxLayout>

namespace {

QString key(const char *name)
{
    return StandardPath::standardize(ZPLocalizedString(QLatin1String(name)));
}

// A top-level window that reports its closing.
class ClosingWindow : public QWidget {
public:
    explicit ClosingWindow(std::function<void()> onClose) : QWidget(nullptr, Qt::Window), mOnClose(std::move(onClose)) {}

protected:
    void closeEvent(QCloseEvent *event) override
    {
        QWidget::closeEvent(event);
        if (mOnClose)
            mOnClose();
    }

private:
    std::function<void()> mOnClose;
};

} // namespace

MonitorSessionLogs::MonitorSessionLogs(SessionLogsHost host, QObject *parent) : QObject(parent), mHost(std::move(host))
{
}

MonitorSessionLogs::~MonitorSessionLogs()
{
    delete mLogsWindow;
    delete mListWindow;
    delete mBuiltInViewer;
}

QWidget *MonitorSessionLogs::logsWindow() const
{
    return mLogsWindow;
}

void MonitorSessionLogs::follow(VurivevAzoveriController *controller)
{
    connect(controller, &VurivevAzoveriController::neighbourRequested, this,
            [this, controller](const QString &what, const QVariant &detail) {
                if (what == ZPLocalizedString(QStringLiteral("ViewLogs")))
                    viewSessionLog();
                else if (what == ZPLocalizedString(QStringLiteral("logNotification")))
                    logNotificationProcessor(detail.toMap());
                else if (what == QLatin1String("themeChanged") && mViewer)
                    mViewer->themeChanged();
                else if (what == QLatin1String("receivelogNotification"))
                    logNotificationProcessor(engineLogRecord(detail.toMap()));
                else if (what == QLatin1String("setRemovedCalledOnce") && mViewer)
                    mViewer->setRemovedCalledOnce(detail.toBool());
                else if (what == QLatin1String("emptyInProgressList") && mViewer)
                    mViewer->clearInProgressOperations();
                else if (what == QLatin1String("removeInprogressLog") && mViewer) {
                    mViewer->removeInprogressLog();
                    controller->setInProgressList(mViewer->inProgressOperations());
                } else if (what == QLatin1String("DeleteLog"))
                    deleteLogFromRemote(detail.toMap());
            });
}

QString MonitorSessionLogs::oldLogsListFile() const
{
    return key("SessionLogsPlistPath");
}

QString MonitorSessionLogs::oldFolder() const
{
    return key("SessionLogsFolderPath");
}

QString MonitorSessionLogs::newFolder() const
{
    return key("SessionLogsNewFolderPath");
}

void MonitorSessionLogs::initLogView()
{
    if (mViewer)
        return;
    LogViewController::Host host;
    host.showLogsWindow = [this] { showLogsWindow(); };
    host.showArchiveSessionLogs = [this] { showArchiveSessionLogs(); };
    host.durationLessThan = ViewKitDrawing::durationLessThan;
    auto *window = new ClosingWindow([this] {
        clearLog();
        if (mHost.closeFullDiskAccessWindow)
            mHost.closeFullDiskAccessWindow();
    });
    window->setObjectName(QStringLiteral("ViewLogWindowController"));
    window->setWindowTitle(tr("Logs"));
    auto *layout = new QVBoxLayout(window);
    layout->setContentsMargins(0, 0, 0, 0);
    mViewer = new LogViewController(host, window);
    layout->addWidget(mViewer);
    window->resize(820, 520);
    closeOnEscape(window);
    mLogsWindow = window;
    mViewer->MoveOldLogsAtPath(newFolder());
    mViewer->initializers();
}

void MonitorSessionLogs::viewSessionLog()
{
    mShowLogs = true;
    initLogView();
    if (mLogsWindow->isVisible())
        showLogsWindow();
    else
        mViewer->reloadLogViewOnTableViewSelectionChange();
}

void MonitorSessionLogs::showLogsWindow()
{
    initLogView();
    if (!mShowLogs)
        return;
    mShowLogs = false;
    mViewer->applySelectionToTableViewRow(0);
    if (!mLogsWindow->isVisible())
        ZPUtilityWindows::placeOverMainWindow(mLogsWindow);
    mLogsWindow->show();
    mLogsWindow->raise();
    mLogsWindow->activateWindow();
    mViewer->mTableView()->setFocus();
}

void MonitorSessionLogs::logNotificationProcessor(const QVariantMap &info)
{
    initLogView();
    mViewer->receivelogNotification(info);
}

QVariantMap MonitorSessionLogs::engineLogRecord(const QVariantMap &data)
{
    // The engine names the fields as its log records do; the viewer reads the notification's names.
    QVariantMap record = data;
    const auto take = [&record, &data](const char *to, const char *from) {
        if (!record.contains(QLatin1String(to)) && data.contains(QLatin1String(from)))
            record.insert(QLatin1String(to), data.value(QLatin1String(from)));
    };
    take("optype", "opType");
    take("status", "Status");
    take("datetime", "StartTime");
    return record;
}

void MonitorSessionLogs::deleteLogFromRemote(const QVariantMap &request)
{
    initLogView();
    const QString file = request.value(QStringLiteral("logFile")).toString();
    const QString operation = request.value(QStringLiteral("operation")).toString();
    mViewer->setIsDeleteFromWeb(true);
    mViewer->setOperationFilename(file);
    mViewer->setOperationType(operation);
    if (!mViewer->deleteLogFromRemote(file, operation))
        ZPLogger::logMonitorTrace(
            QStringLiteral("The web console's log deletion was refused or failed: %1 (%2)").arg(file, operation));
}

void MonitorSessionLogs::clearLog()
{
    if (!mViewer || mViewer->isAnyBackupOrRestoreRunning())
        return;
    // Released after the close event has been handled; the next use makes both again.
    mLogsWindow->deleteLater();
    mLogsWindow = nullptr;
    mViewer = nullptr;
}

void MonitorSessionLogs::createPlistForOldSessionLogs()
{
    const QString file = oldLogsListFile();
    if (QFile::exists(file))
        return;
    QDir().mkpath(QFileInfo(file).absolutePath());
    // The user's own file: owner-only, not open to everyone.
    if (!PropertyList::write(file, QVariantMap{{QStringLiteral("shouldShowOldLogs"), QStringLiteral("1")}}))
        ZPLogger::logMonitorTrace(QStringLiteral("Could not write the old-logs list"));
}

bool MonitorSessionLogs::isOldSessionLogsFolderExist() const
{
    const QString file = oldLogsListFile();
    if (!QFile::exists(file))
        return false;
    const QDir logs(oldFolder() + QStringLiteral("/LOGXML"));
    if (!logs.exists() || logs.isEmpty(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden))
        return false;
    return PropertyList::readDictionary(file).value(QStringLiteral("shouldShowOldLogs")).toString() ==
           QLatin1String("1");
}

void MonitorSessionLogs::showArchiveSessionLogs()
{
    if (!isOldSessionLogsFolderExist() || !mViewer)
        return;
    mViewer->MoveOldLogsAtPath(oldFolder());
    mViewer->initializeOldSessionLogs();
    mViewer->reloadTableViewForlOldlogs();
}

void MonitorSessionLogs::shouldShowLogView()
{
    // Requests lie in this user's own folder: the monitor may remove them, and sees no other user's.
    const auto take = [](const char *name) { return UserRequestFiles::take(QLatin1String(name)); };
    if (take("viewLogs"))
        viewSessionLog();
    if (take("remoteInstall") && mHost.remoteInstall)
        mHost.remoteInstall();
    if (take("viewManageScheduleJobs") && mHost.manageSchedules)
        mHost.manageSchedules();
}

MonitorSessionLogs::Row MonitorSessionLogs::rowForFile(const QString &folder, const QString &name)
{
    Row row;
    row.filePath = folder + QLatin1Char('/') + name;
    const QStringList parts = name.split(QLatin1Char(' '));
    row.description = parts.value(0);
    const QString when = parts.value(1);
    row.startTime = QDateTime::fromString(when, QStringLiteral("MM-dd-yyyy-HH-mm-ss"));
    if (!row.startTime.isValid())
        row.startTime = QDateTime::fromString(when, QStringLiteral("MM-dd-yyyy-HH-mm"));
    return row;
}

void MonitorSessionLogs::reloadSessionLogs()
{
    mRows.clear();
    const QString folder = newFolder();
    const QStringList names = QDir(folder).entryList(QDir::Files | QDir::Hidden | QDir::System, QDir::Name);
    for (const QString &name : names)
        if (!name.startsWith(QLatin1Char('.')))
            mRows.append(rowForFile(folder, name));
    fillListTable();
}

void MonitorSessionLogs::fillListTable()
{
    if (!mListTable)
        return;
    mListTable->setRowCount(int(mRows.size()));
    for (int i = 0; i < mRows.size(); ++i) {
        mListTable->setItem(i, 0, new QTableWidgetItem(mRows.at(i).description));
        mListTable->setItem(i, 1, new QTableWidgetItem(QLocale().toString(mRows.at(i).startTime, QLocale::ShortFormat)));
    }
}

void MonitorSessionLogs::viewLog()
{
    if (!mListWindow) {
        auto *window = new QWidget(nullptr, Qt::Window);
        window->setObjectName(QStringLiteral("sessionLogWindow"));
        window->setWindowTitle(tr("Session logs"));
        auto *layout = new QVBoxLayout(window);
        mListTable = new QTableWidget(0, 2, window);
        mListTable->setObjectName(QStringLiteral("sessionLogTableView"));
        mListTable->setHorizontalHeaderLabels({tr("Description"), tr("Start time")});
        mListTable->setSelectionBehavior(QAbstractItemView::SelectRows);
        mListTable->setEditTriggers(QAbstractItemView::NoEditTriggers);
        mListTable->horizontalHeader()->setStretchLastSection(true);
        mListTable->setContextMenuPolicy(Qt::ActionsContextMenu);
        const auto selected = [this] {
            QList<int> rows;
            for (const QModelIndex &index : mListTable->selectionModel()->selectedRows())
                rows << index.row();
            return rows;
        };
        auto *view = new QAction(tr("View"), mListTable);
        connect(view, &QAction::triggered, this, [this, selected] { openSelectedSessionLogs(selected()); });
        auto *remove = new QAction(tr("Delete"), mListTable);
        connect(remove, &QAction::triggered, this, [this, selected] { deleteSelectedSessionLogs(selected()); });
        mListTable->addActions({view, remove});
        layout->addWidget(mListTable);
        window->resize(480, 360);
        closeOnEscape(window);
        mListWindow = window;
    }
    reloadSessionLogs();
    ZPUtilityWindows::placeOverMainWindow(mListWindow);
    mListWindow->show();
    mListWindow->raise();
    mListWindow->activateWindow();
    if (!mRows.isEmpty())
        mListTable->selectRow(0);
}

void MonitorSessionLogs::openSelectedSessionLogs(const QList<int> &rows)
{
    for (int row : rows) {
        if (row < 0 || row >= mRows.size())
            continue;
        const QString path = mRows.at(row).filePath;
        if (mHost.opener && mHost.opener->openFile(path))
            continue;
        // No default application: the monitor's own read-only viewer.
        QFile file(path);
        if (QFileInfo(path).isSymLink() || !file.open(QIODevice::ReadOnly))
            continue;
        if (!mBuiltInViewer) {
            auto *viewer = new QPlainTextEdit;
            viewer->setReadOnly(true);
            viewer->setObjectName(QStringLiteral("sessionLogViewer"));
            viewer->resize(640, 480);
            mBuiltInViewer = viewer;
        }
        static_cast<QPlainTextEdit *>(mBuiltInViewer.data())->setPlainText(QString::fromUtf8(file.read(4 * 1024 * 1024)));
        mBuiltInViewer->setWindowTitle(QFileInfo(path).fileName());
        mBuiltInViewer->show();
    }
}

void MonitorSessionLogs::deleteSelectedSessionLogs(const QList<int> &rows)
{
    QList<int> removed;
    for (int row : rows)
        if (row >= 0 && row < mRows.size() && QFile::remove(mRows.at(row).filePath))
            removed << row;
    std::sort(removed.begin(), removed.end(), std::greater<int>());
    for (int row : removed)
        mRows.removeAt(row);
    fillListTable();
}
