#include "engine/remote/ConsoleLogFeed.h"
#include "common/platform/RegularFile.h"

#include <unistd.h>

#include "common/foundation/LogParseOperation.h"
#include "common/logging/SessionLogFolder.h"
#include "engine/remote/ConsoleAlertCodes.h"
#include "engine/remote/ConsoleItemQueue.h"
#include "common/utility/LogNode.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLocale>

#include <algorithm>

namespace {

const QString kDateFormat = QStringLiteral("MM-dd-yyyy HH:mm:ss");

// A record's time: most operations write kDateFormat, the automatic sync and the older driver
// the display form.
QDateTime recordDate(const QString &text)
{
    const QDateTime date = QDateTime::fromString(text, kDateFormat);
    return date.isValid() ? date : QLocale::c().toDateTime(text, QStringLiteral("MMM dd, yyyy hh:mm:ss AP"));
}

bool isBackupCode(long code)
{
    return code == 1 || code == 2 || code == 13 || code == 14;
}

// The account's records not older than the cut-off, file by file in the order the folder lists
// them. A record whose date cannot be read is left out.
template <typename Visit>
void forEachRecord(const QString &recordFolder, const QString &account, const QDateTime &cutOff, Visit visit)
{
    // No folder is no records, not the working folder's files.
    if (recordFolder.isEmpty())
        return;
    const QDir dir(recordFolder);
    const QFileInfoList files = dir.entryInfoList(QDir::Files | QDir::NoSymLinks, QDir::Unsorted);
    for (const QFileInfo &info : files) {
        const RegularFile::Content content = RegularFile::read(info.absoluteFilePath(), LogParseOperation::kMaxDayFile);
        if (!content.ok())
            continue;
        for (const SessionLogRecord &record : LogParseOperation::parsedData(content.bytes)) {
            const QDateTime date = recordDate(record.datetime);
            if (!date.isValid() || !ConsoleItemQueue::shouldfetchLogsFrom(cutOff, date))
                continue;
            if (record.uname.toLower() != account.toLower())
                continue;
            visit(record);
        }
    }
}

long codeOf(const SessionLogRecord &record)
{
    LogNode node;
    node.setOptype(record.optype);
    return node.optypeValue();
}

} // namespace

int ConsoleLogFeed::alertCode(const QString &alert)
{
    return ConsoleAlertCodes::codeForAlert(alert);
}

QVariantList ConsoleLogFeed::fetchLogs(const QString &recordFolder, const QString &account, const QString &profile,
                                       const QString &computerName, const QDateTime &now, int days)
{
    QVariantList entries;
    forEachRecord(recordFolder, account, now.addDays(-days), [&](const SessionLogRecord &record) {
        const long code = codeOf(record);
        QVariantMap entry{{QStringLiteral("optype"), code == 7 ? QStringLiteral("Continuous Data Protection") : LogNode::getOpName(code)},
                          {QStringLiteral("datetime"), record.datetime},
                          {QStringLiteral("duration"), record.duration},
                          {QStringLiteral("status"), record.status},
                          {QStringLiteral("files"), record.files},
                          {QStringLiteral("type"), record.optype},
                          {QStringLiteral("filename"), QFileInfo(record.logfile).fileName()},
                          {QStringLiteral("mpc"), record.mpc.isEmpty() ? computerName : record.mpc},
                          {QStringLiteral("prof"), profile}};
        if (isBackupCode(code)) {
            entry.insert(QStringLiteral("size"), record.size);
            entry.insert(QStringLiteral("bkpfiles"), record.backedupfiles);
            if (!record.alert.isEmpty())
                entry.insert(QStringLiteral("alert"), QString::number(alertCode(record.alert)));
        }
        if (!record.lpath.isEmpty() && record.lpath != QLatin1String("No File"))
            entry.insert(QStringLiteral("lpath"), record.lpath);
        entries.append(entry);
    });
    return entries;
}

QVariantList ConsoleLogFeed::fetchShortLogs(const QString &recordFolder, const QString &account, const QDateTime &now,
                                            int days)
{
    QVariantList entries;
    forEachRecord(recordFolder, account, now.addDays(-days), [&](const SessionLogRecord &record) {
        entries.append(QVariantMap{{QStringLiteral("optype"), LogNode::getOpName(codeOf(record))},
                                   {QStringLiteral("datetime"), record.datetime},
                                   {QStringLiteral("duration"), record.duration},
                                   {QStringLiteral("status"), record.status},
                                   {QStringLiteral("files"), record.files},
                                   {QStringLiteral("type"), record.optype},
                                   {QStringLiteral("filename"), QFileInfo(record.logfile).fileName()}});
    });
    return entries;
}

QString ConsoleLogFeed::itemLine(const QVariantMap &entry)
{
    static const char *const kOrder[] = {"optype", "datetime", "duration", "status", "files",  "type",  "size",
                                         "alert",  "bkpfiles", "filename", "mpc",    "lpath", "prof"};
    QString line = QStringLiteral("<item");
    for (const char *key : kOrder) {
        const auto it = entry.constFind(QLatin1String(key));
        // Record values are escaped: a quote in a path must not end the attribute.
        if (it != entry.cend())
            line += QStringLiteral(" %1=\"%2\"").arg(QLatin1String(key), it.value().toString().toHtmlEscaped());
    }
    return line + QStringLiteral("/>\r\n");
}

QVariantList ConsoleLogFeed::fairShare(const QList<QPair<QString, QVariantList>> &perProfile, int max)
{
    struct Rest {
        QString profile;
        QVariantList entries;
    };
    QList<Rest> remaining;
    for (const auto &[profile, entries] : perProfile)
        if (!entries.isEmpty())
            remaining.append({profile, entries});
    QVariantList result;
    while (max > 0 && !remaining.isEmpty()) {
        std::stable_sort(remaining.begin(), remaining.end(),
                         [](const Rest &a, const Rest &b) { return a.entries.size() < b.entries.size(); });
        const int share = max / int(remaining.size());
        if (share == 0)
            break;
        int spare = 0;
        QList<Rest> next;
        for (Rest &rest : remaining) {
            if (rest.entries.size() <= share) {
                result += rest.entries;
                spare += share - int(rest.entries.size());
            } else {
                result += rest.entries.mid(0, share);
                next.append({rest.profile, rest.entries.mid(share)});
            }
        }
        remaining = next;
        max = spare;
    }
    return result;
}

QString ConsoleLogFeed::logFolderForOperation(const QString &operation)
{
    return SessionLogFolder::forOperation(operation);
}

bool ConsoleLogFeed::isPlainLogName(const QString &name)
{
    return !name.isEmpty() && !name.contains(QLatin1Char('/')) && !name.contains(QLatin1Char('\\')) &&
           name != QLatin1String(".") && name != QLatin1String("..") && !name.contains(QChar(0));
}

QString ConsoleLogFeed::logDetails(const QString &sessionLogFolder, const QString &file, const QString &operation)
{
    const QString folder = logFolderForOperation(operation);
    if (!isPlainLogName(file) || !isPlainLogName(folder))
        return QStringLiteral("\r\n");
    const RegularFile::Opened opened =
        RegularFile::open(sessionLogFolder + QLatin1Char('/') + folder + QLatin1Char('/') + file);
    QFile log;
    if (!opened.ok() || !log.open(opened.fd, QIODevice::ReadOnly, QFileDevice::AutoCloseHandle)) {
        if (opened.ok())
            ::close(opened.fd);
        return QStringLiteral("\r\n");
    }
    // Enough bytes for 4,096 characters of any UTF-8 text.
    QString text = QString::fromUtf8(log.read(qint64(kLogTextLimit) * 4));
    if (text.size() > kLogTextLimit)
        text.truncate(kLogTextLimit);
    if (text.isEmpty())
        return QStringLiteral("\r\n");
    return text.replace(QLatin1Char('\n'), QStringLiteral("\r\n"));
}
