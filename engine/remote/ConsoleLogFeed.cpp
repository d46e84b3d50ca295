#include "engine/remote/ConsoleLogFeed.h"
#include "common/platform/Descriptor.h"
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

// The account's records not older than the cut-off, at most `max` of them, from the newest days.
template <typename Visit>
void forEachRecord(const QString &recordFolder, const QString &account, const QDateTime &cutOff, Visit visit)
{
    for (const SessionLogRecord &record : ConsoleLogFeed::recentRecords(recordFolder, {account, cutOff}))
        visit(record);
}

// A record's date in its usual written form, "MM-dd-yyyy HH:mm:ss", as the number yyyyMMddHHmmss,
// so that local dates compare without a QDateTime for each: Qt's format reader and its time-zone
// look-ups cost tens of microseconds a record, and a folder may hold hundreds of thousands. -1 for
// a text of another form, -2 for one of this form that is no date.
qint64 dateKey(QStringView text)
{
    static constexpr char kForm[] = "00-00-0000 00:00:00";
    if (text.size() != qsizetype(sizeof(kForm) - 1))
        return -1;
    for (qsizetype i = 0; i < text.size(); ++i) {
        const char16_t c = text.at(i).unicode();
        if (kForm[i] == '0' ? (c < u'0' || c > u'9') : c != char16_t(kForm[i]))
            return -1;
    }
    const auto number = [&text](int at, int length) {
        int value = 0;
        for (int i = at; i < at + length; ++i)
            value = value * 10 + (text.at(i).unicode() - u'0');
        return value;
    };
    const int month = number(0, 2), day = number(3, 2), year = number(6, 4);
    const int hour = number(11, 2), minute = number(14, 2), second = number(17, 2);
    if (!QDate::isValid(year, month, day) || !QTime::isValid(hour, minute, second))
        return -2;
    return ((((qint64(year) * 100 + month) * 100 + day) * 100 + hour) * 100 + minute) * 100 + second;
}

long codeOf(const SessionLogRecord &record)
{
    LogNode node;
    node.setOptype(record.optype);
    return node.optypeValue();
}

} // namespace

QList<SessionLogRecord> ConsoleLogFeed::recentRecords(const QString &recordFolder, const RecordPick &pick)
{
    QList<SessionLogRecord> all;
    // No folder is no records, not the working folder's files.
    if (recordFolder.isEmpty())
        return all;
    // The cut-off as a local date of whole seconds, rounded up: a record of whole seconds is not
    // older than the cut-off exactly when its number is not below this one.
    QDateTime cutOff = pick.cutOff.toLocalTime();
    if (cutOff.isValid() && cutOff.time().msec() > 0)
        cutOff = cutOff.addMSecs(1000 - cutOff.time().msec());
    const qint64 cutOffKey = cutOff.isValid() ? dateKey(cutOff.toString(kDateFormat)) : -1;
    const QString account = pick.account.toLower();
    const LogParseOperation::Keep keep = [&](const SessionLogRecord &record) {
        if (!account.isEmpty() && record.uname.toLower() != account)
            return false;
        if (!pick.cutOff.isValid())
            return true;
        if (const qint64 key = dateKey(record.datetime); key != -1 && cutOffKey >= 0)
            return key >= cutOffKey;
        const QDateTime date = recordDate(record.datetime);
        return date.isValid() && ConsoleItemQueue::shouldfetchLogsFrom(pick.cutOff, date);
    };
    qint64 read = 0;
    const QDate from = pick.cutOff.isValid() ? pick.cutOff.date() : QDate();
    for (const LogParseOperation::DayFile &day :
         LogParseOperation::newestDayFiles(recordFolder, true, from, kMaxDayFiles)) {
        if (all.size() >= pick.max)
            break;
        const RegularFile::Opened opened = RegularFile::open(day.path);
        if (!opened.ok())
            continue;
        const Descriptor file(opened.fd);
        if (opened.st.st_size > LogParseOperation::kMaxDayFile)
            continue;
        // The folder is the user's: what one request reads of it is bounded, not only each file.
        if (read + opened.st.st_size > kMaxRecordBytes)
            break;
        const RegularFile::Content content = RegularFile::readAll(file.get(), LogParseOperation::kMaxDayFile);
        read += content.bytes.size();
        QList<SessionLogRecord> records;
        if (content.ok() &&
            LogParseOperation::read(content.bytes, &records, keep, pick.max - all.size()).isEmpty())
            all += records;
    }
    return all;
}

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
