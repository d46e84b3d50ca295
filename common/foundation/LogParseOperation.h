#pragma once

#include <QByteArray>
#include <QDate>
#include <QList>
#include <QString>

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
    struct DayFile {
        QDate day;
        QString path;
    };
    // The day files of the folders' "LOGXML" sub-folders, newest day first; names that are not a
    // date, links and anything but regular files are left out.
    static QList<DayFile> dayFiles(const QStringList &folders);
    // The largest day file read; a larger one is listed but gives no records.
    static constexpr qint64 kMaxDayFile = 16 * 1024 * 1024;
};
