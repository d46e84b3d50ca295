#include "common/ui/LogViewController.h"

#include "common/logging/SessionLogFolder.h"
#include "common/utility/LogNode.h"

#include <QDir>
#include <QLocale>
#include <QFile>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSplitter>
#include <QTableWidget>
#include <QTimer>
#include <QVBoxLayout>

#include <algorithm>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

constexpr int kDurationColumn = 2;

constexpr qint64 kMaxShownLog = 4 * 1024 * 1024;

// The file's text, read without following a link; empty for anything but a regular file.
QString readRegular(const QString &path)
{
    const int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0)
        return QString();
    struct stat info {};
    QFile file;
    QString text;
    if (::fstat(fd, &info) == 0 && S_ISREG(info.st_mode) && file.open(fd, QIODevice::ReadOnly))
        text = QString::fromUtf8(file.read(kMaxShownLog));
    file.close();
    ::close(fd);
    return text;
}

// The kinds of operation whose unfinished records the engine closes after a dropped link.
const QStringList &trackedKinds()
{
    static const QStringList kinds{QStringLiteral("Backup"),          QStringLiteral("Restore"),
                                   QStringLiteral("Schedule Backup"), QStringLiteral("Schedule Restore"),
                                   QStringLiteral("Local Backup"),    QStringLiteral("Local Restore")};
    return kinds;
}

// A record names its operation by its code; the table shows the name the application gives it. A
// record written with the name itself keeps it.
QString operationName(const QString &optype)
{
    bool numeric = false;
    const long code = optype.trimmed().toLong(&numeric);
    if (!numeric)
        return optype;
    const QString name = LogNode::getOpName(code);
    return name.isEmpty() ? optype : name;
}

// An ended run's record may be written a moment after the word that it ended: the days are read
// again once more after this long.
constexpr int kRecordLateMs = 3000;

bool isPlainName(const QString &name)
{
    return !name.isEmpty() && !name.contains(QLatin1Char('/')) && !name.contains(QLatin1Char('\\')) &&
           name != QLatin1String(".") && name != QLatin1String("..") && !name.contains(QChar(0));
}

} // namespace

LogViewController::LogViewController(Host host, QWidget *parent) : QWidget(parent), mHost(std::move(host))
{
    setObjectName(QStringLiteral("logView"));
    auto *layout = new QVBoxLayout(this);
    auto *splitter = new QSplitter(Qt::Horizontal, this);
    mDays = new QListWidget(splitter);
    mDays->setObjectName(QStringLiteral("logDays"));
    auto *right = new QSplitter(Qt::Vertical, splitter);
    mTable = new QTableWidget(0, 5, right);
    mTable->setObjectName(QStringLiteral("mTableView"));
    mTable->setHorizontalHeaderLabels({tr("Operation"), tr("Date and time"), tr("Duration"), tr("Status"), tr("Files")});
    mTable->setSelectionBehavior(QAbstractItemView::SelectRows);
    mTable->setSelectionMode(QAbstractItemView::SingleSelection);
    mTable->setEditTriggers(QAbstractItemView::NoEditTriggers);
    mTable->horizontalHeader()->setStretchLastSection(true);
    mTable->verticalHeader()->hide();
    mText = new QPlainTextEdit(right);
    mText->setReadOnly(true);
    splitter->setStretchFactor(1, 3);
    layout->addWidget(splitter, 1);
    auto *bottom = new QHBoxLayout;
    // Full Disk Access is a place of another system's settings: this system has no such pane and
    // a folder the user cannot read is named in the run's log with its permissions, so no link.
    mArchive = new QPushButton(tr("Archive logs"), this);
    bottom->addStretch(1);
    bottom->addWidget(mArchive);
    layout->addLayout(bottom);

    connect(mDays, &QListWidget::currentRowChanged, this, &LogViewController::showDay);
    connect(mTable->horizontalHeader(), &QHeaderView::sectionClicked, this, [this](int column) {
        if (column == kDurationColumn)
            sortByDuration();
    });
    connect(mTable, &QTableWidget::currentCellChanged, this, [this](int row) { showRecord(row); });
    connect(mArchive, &QPushButton::clicked, this, [this] {
        if (mHost.showArchiveSessionLogs)
            mHost.showArchiveSessionLogs();
    });
}

void LogViewController::MoveOldLogsAtPath(const QString &folder)
{
    const QString clean = QDir::cleanPath(folder);
    if (!clean.isEmpty() && !mFolders.contains(clean))
        mFolders << clean;
}

void LogViewController::initializers()
{
    reload();
}

void LogViewController::reload()
{
    mDayFiles = LogParseOperation::dayFiles(mFolders);
    const QSignalBlocker blocker(mDays);
    mDays->clear();
    for (const LogParseOperation::DayFile &day : mDayFiles)
        mDays->addItem(QLocale().toString(day.day, QLocale::LongFormat));
    mDays->setCurrentRow(-1);
    showDay(mDayFiles.isEmpty() ? -1 : 0);
    if (!mDayFiles.isEmpty())
        mDays->setCurrentRow(0);
}

void LogViewController::reloadLogViewOnTableViewSelectionChange()
{
    reload();
    if (mHost.showLogsWindow)
        mHost.showLogsWindow();
}

void LogViewController::applySelectionToTableViewRow(int row)
{
    if (row >= 0 && row < mTable->rowCount())
        mTable->selectRow(row);
    showRecord(row);
}

void LogViewController::initializeOldSessionLogs()
{
    mDayFiles = LogParseOperation::dayFiles(mFolders);
}

void LogViewController::reloadTableViewForlOldlogs()
{
    reload();
}

void LogViewController::receivelogNotification(const QVariantMap &info)
{
    mRunning = info.value(QStringLiteral("status")).toString().contains(QLatin1String("progress"), Qt::CaseInsensitive);
    const QString kind = info.value(QStringLiteral("optype")).toString();
    if (trackedKinds().contains(kind)) {
        mRunningKinds.removeAll(kind);
        if (mRunning)
            mRunningKinds << kind;
    }
    if (mRunning) {
        mLive = info;
        showDay(mDays->currentRow() < 0 && !mDayFiles.isEmpty() ? 0 : mDays->currentRow());
        return;
    }
    // An ended run is shown by its record alone, with its duration and files: the live row goes
    // and the days are read again, now and once more for a record written a moment later.
    mLive.clear();
    reloadKeepingDay();
    QTimer::singleShot(kRecordLateMs, this, [this] {
        if (mLive.isEmpty())
            reloadKeepingDay();
    });
}

void LogViewController::reloadKeepingDay()
{
    const int current = mDays->currentRow();
    const QDate shown = current >= 0 && current < mDayFiles.size() ? mDayFiles.at(current).day : QDate();
    const int record = mTable->currentRow();
    reload();
    for (int index = 1; shown.isValid() && index < mDayFiles.size(); ++index)
        if (mDayFiles.at(index).day == shown) {
            mDays->setCurrentRow(index);
            return;
        }
    if (record >= 0 && record < mTable->rowCount())
        applySelectionToTableViewRow(record);
}

void LogViewController::removeInprogressLog()
{
    if (mRemovedCalledOnce)
        return;
    mRemovedCalledOnce = true;
    mInProgressOperations.clear();
    for (const QString &kind : trackedKinds())
        if (mRunningKinds.contains(kind))
            mInProgressOperations << kind;
    mRunningKinds.clear();
    // Without the engine nothing reports the running row's end: it goes.
    if (!mLive.isEmpty()) {
        mLive.clear();
        mRunning = false;
        showDay(mDays->currentRow());
    }
}

bool LogViewController::deleteLogFromRemote(const QString &logFile, const QString &operation)
{
    const QString folder = SessionLogFolder::forOperation(operation);
    if (mFolders.isEmpty() || !isPlainName(logFile) || !isPlainName(folder))
        return false;
    const QString path = mFolders.first() + QLatin1Char('/') + folder + QLatin1Char('/') + logFile;
    const QFileInfo info(path);
    if (info.isSymLink() || !info.isFile() || !QFile::remove(path))
        return false;
    reload();
    return true;
}

void LogViewController::showDay(int index)
{
    mRecords.clear();
    if (index >= 0 && index < mDayFiles.size()) {
        QFile file(mDayFiles.at(index).path);
        if (file.size() <= LogParseOperation::kMaxDayFile && file.open(QIODevice::ReadOnly))
            mRecords = LogParseOperation::parsedData(file.readAll());
    }
    // Newest first, the running operation on top of today's.
    std::reverse(mRecords.begin(), mRecords.end());
    if (!mLive.isEmpty() && (index <= 0)) {
        SessionLogRecord live;
        live.optype = mLive.value(QStringLiteral("optype")).toString();
        live.status = mLive.value(QStringLiteral("status")).toString();
        live.datetime = mLive.value(QStringLiteral("datetime")).toString();
        mRecords.prepend(live);
    }
    fillTable();
}

void LogViewController::fillTable()
{
    const QSignalBlocker blocker(mTable);
    mTable->setRowCount(int(mRecords.size()));
    for (int row = 0; row < mRecords.size(); ++row) {
        const SessionLogRecord &record = mRecords.at(row);
        const QStringList cells{operationName(record.optype), record.datetime, record.duration, record.status,
                                record.files};
        for (int column = 0; column < cells.size(); ++column)
            mTable->setItem(row, column, new QTableWidgetItem(cells.at(column)));
    }
    mText->clear();
}

// Sorts the records themselves, so a row still names its record; each click turns the order round.
void LogViewController::sortByDuration()
{
    if (!mHost.durationLessThan)
        return;
    const auto less = mHost.durationLessThan;
    const bool descending = mDurationDescending;
    std::stable_sort(mRecords.begin(), mRecords.end(), [&](const SessionLogRecord &a, const SessionLogRecord &b) {
        return descending ? less(b.duration, a.duration) : less(a.duration, b.duration);
    });
    mDurationDescending = !mDurationDescending;
    mTable->horizontalHeader()->setSortIndicatorShown(true);
    mTable->horizontalHeader()->setSortIndicator(kDurationColumn, descending ? Qt::DescendingOrder : Qt::AscendingOrder);
    fillTable();
}

void LogViewController::showRecord(int row)
{
    if (row < 0 || row >= mRecords.size()) {
        mText->clear();
        return;
    }
    const SessionLogRecord &record = mRecords.at(row);
    QString text;
    if (!record.logfile.isEmpty() && isBelowLogFolders(record.logfile))
        text = readRegular(record.logfile);
    if (text.isEmpty())
        text = QString(record.content).replace(QStringLiteral("!!!"), QStringLiteral("\n"));
    mText->setPlainText(text);
}

bool LogViewController::isBelowLogFolders(const QString &path) const
{
    const QString clean = QDir::cleanPath(path);
    for (const QString &folder : mFolders)
        if (clean.startsWith(folder + QLatin1Char('/')))
            return true;
    return false;
}

void LogViewController::themeChanged()
{
    update();
}
