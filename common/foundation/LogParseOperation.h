#pragma once

#include <QByteArray>
#include <QDate>
#include <QList>
#include <QString>

#include <functional>

// One session record of a day file, as the logs viewer lists it.
struct SessionLogRecord {
    QString optype;
    QString datetime;
    QString duration;
    QString status;
    QString files;
    QString logfile; // the session log's path, or "No File"
    QString content; // the summary text, "!!!" between lines
    QString uname;
    QString alert;
    QString size;
    QString backedupfiles;
    QString lpath;
    QString mpc;
};

// Reads the session-record day files ("<folder>/LOGXML/MM-dd-yyyy.xml", one "record" per run).
// Records come in file order; a file that is not XML gives none.
class LogParseOperation {
public:
    LogParseOperation() = delete;

    static QList<SessionLogRecord> parsedData(const QByteArray &dayXml);
    // Why the text gives no records (not XML, a document type, nested too deep, records that would
    // hold more than a few times the text's size); empty when it gives them, into `records` when
    // one is given.
    static QString read(const QByteArray &dayXml, QList<SessionLogRecord> *records);
    // The same, holding no more than a reader needs: each record, once its end tag is read, stays
    // in `records` only when `keep` (if given) takes it, and at most `max` (when 0 or more) are
    // kept; the rest of the text is still read, so a text that is no day file gives the same
    // reason. On a reason, what `records` holds is no result.
    using Keep = std::function<bool(const SessionLogRecord &)>;
    static QString read(const QByteArray &dayXml, QList<SessionLogRecord> *records, const Keep &keep,
                        qsizetype max);
    struct DayFile {
        QDate day;
        QString path;
    };
    // The day files of the folders' "LOGXML" sub-folders, newest day first; names that are not a
    // date, links and anything but regular files are left out.
    static QList<DayFile> dayFiles(const QStringList &folders);
    // The day files of one record folder ("MM-dd-yyyy.xml", and "MM-dd-yyyy_cdp.xml" of continuous
    // backups when `continuous`), newest day first, a day's files by name: only days from `from`
    // on (when valid), and the `max` newest of them (when 0 or more), however many the folder
    // holds. Links and anything but regular files by their entry are left out.
    static QList<DayFile> newestDayFiles(const QString &logXmlFolder, bool continuous, const QDate &from = {},
                                         qsizetype max = -1);
    // The largest day file read; a larger one is listed but gives no records.
    static constexpr qint64 kMaxDayFile = 16 * 1024 * 1024;
};
