#pragma once

#include "common/foundation/LogParseOperation.h"

#include <QDateTime>
#include <QList>
#include <QPair>
#include <QString>
#include <QVariantList>

// What the console shows of a profile's operation logs: the list of the last days' session
// records of one account (web-socket form: one dictionary per record), a log's text, and the
// classification of a backup's alert text. Records are read from "<session-log folder>/LOGXML".
class ConsoleLogFeed {
public:
    static constexpr int kMaxLogs = 500;
    static constexpr int kListDays = 30;
    static constexpr int kLogTextLimit = 4096;

    ConsoleLogFeed() = delete;

    // The first phrase of the alert table found in the text (any case) gives the code; none, 100.
    static int alertCode(const QString &alert);

    // What a request reads of a user's record folder: the newest days' files, no more of them
    // than these, no more bytes of them in all.
    static constexpr qsizetype kMaxDayFiles = 400;
    static constexpr qint64 kMaxRecordBytes = 2 * LogParseOperation::kMaxDayFile;

    struct RecordPick {
        QString account;  // any case; empty: every account's records
        QDateTime cutOff; // records from then on by their date; invalid: any record
        qsizetype max = kMaxLogs;
    };
    // The records of the folder's day files (a continuous backup's too), newest day first and
    // each file's in file order, that the pick takes, at most `max`: the files are read no
    // further than those, each as a regular file by its name, links left out, within the bounds
    // above. The caller holds the user's rights.
    static QList<SessionLogRecord> recentRecords(const QString &recordFolder, const RecordPick &pick);

    // The account's 500 newest records of the last `days` days in the day files of the folder:
    // full entries for the log list; `computerName` stands in for a record without "mpc".
    static QVariantList fetchLogs(const QString &recordFolder, const QString &account, const QString &profile,
                                  const QString &computerName, const QDateTime &now, int days = kListDays);
    // The short entries of the console's "last N days" request, as many.
    static QVariantList fetchShortLogs(const QString &recordFolder, const QString &account, const QDateTime &now,
                                       int days);

    // The polling flow's form of a list entry: one "item" element whose attributes follow the
    // list's order ("optype" first, "prof" last; absent keys left out), then CR LF.
    static QString itemLine(const QVariantMap &entry);

    // Shares `max` entries fairly between the profiles' lists: the smallest lists first, each
    // taking at most an even share, what they leave over shared again among the rest. Profiles
    // with equal counts keep their given order.
    static QVariantList fairShare(const QList<QPair<QString, QVariantList>> &perProfile, int max = kMaxLogs);

    // The folder of the session logs of an operation, by its display name.
    static QString logFolderForOperation(const QString &operation);
    // The first 4,096 characters of the log with line ends as CR LF; "\r\n" when it is empty or
    // cannot be read. Only a plain file name inside the operation's folder is read.
    static QString logDetails(const QString &sessionLogFolder, const QString &file, const QString &operation);
    // A log name from the console is one plain name: no folder part, not "." or "..".
    static bool isPlainLogName(const QString &name);
};
