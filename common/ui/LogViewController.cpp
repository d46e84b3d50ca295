#include "LogViewController.h"

#include "logging/SessionLogFolder.h"

#include <QDir>
#include <QLocale>
#include <QFile>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSplitter>
#include <QTableWidget>
#include <QUrl>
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
    mFda = new QLabel(QStringLiteral("<a href=\"quarvel:FDA\">%1</a>").arg(tr("Full Disk Access")), this);
    mFda->setTextInteractionFlags(Qt::LinksAccessibleByMouse);
    mArchive = new QPushButton(tr("Archive logs"), this);
    bottom->addWidget(mFda);
    bottom->addStretch(1);
    bottom->addWidget(mArchive);
    layout->addLayout(bottom);

    connect(mDays, &QListWidget::currentRowChanged, this, &LogViewController::showDay);
    connect(mTable->horizontalHeader(), &QHeaderView::sectionClicked, this, [this](int column) {
        if (column == kDurationColumn)
            sortByDuration();
    });
    connect(mTable, &QTableWidget::currentCellChanged, this, [this](int row) { showRecord(row); });
    connect(mFda, &QLabel::linkActivated, this, [this](const QString &link) {
        if (QUrl(link).path().contains(QLatin1String("FDA")) && mHost.presentFullDiskAccessWindow)
            mHost.presentFullDiskAccessWindow();
    });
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
    mLive = info;
    mRunning = info.value(QStringLiteral("status")).toString().contains(QLatin1String("progress"), Qt::CaseInsensitive);
    const QString kind = info.value(QStringLiteral("optype")).toString();
    if (trackedKinds().contains(kind)) {
        mRunningKinds.removeAll(kind);
        if (mRunning)
            mRunningKinds << kind;
    }
    showDay(mDays->currentRow() < 0 && !mDayFiles.isEmpty() ? 0 : mDays->currentRow());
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
        const QStringList cells{record.optype, record.datetime, record.duration, record.status, record.files};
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

QString LogViewController::logText() const
{
    return mText->toPlainText();
}

void LogViewController::themeChanged()
{
    update();
}
