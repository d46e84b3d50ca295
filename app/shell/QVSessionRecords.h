#pragma once

#include <QDateTime>
#include <QLocale>
#include <QString>
#include <QVariantMap>

// The windowed application's records of the operations it runs or follows: one record per
// operation in the day's file under "LOGXML", which the logs viewer lists.
class QVSessionRecords {
public:
    QVSessionRecords() = delete;

    // What a record says beyond the operation's summary.
    struct Context {
        QString account;
        QString status;         // the session-log keeper's operation status
        QString startTime;      // the session-log keeper's start time text
        QString lastUploadFile; // file name of the last uploaded session log; empty: "No File"
        QString mpcName;        // computer name on the account
        QString computerName;   // computer name set in the system
        QString operationTypeCode;
        QString version;        // "<application> Version: <version>"
        // The record's date and time: en_US on a 24-hour clock, else the C locale, never digits
        // of the user's locale that the logs viewer could not read back.
        QLocale dateLocale = QLocale::c();
    };

    // The summary of an ended operation: "opType" when given, both counts as texts (both "-" with
    // the dash flag), "logFilePath" and "duration" when given.
    static QVariantMap summary(const QString &operation, qint64 totalFileCount, qint64 syncFileCount,
                               const QString &sessionLogFilePath, const QString &duration, bool dashes);
    // "<SessionLogsNewFolderPath>/LOGXML/MM-dd-yyyy.xml" of the given day.
    static QString logXmlFilePath(const QDate &day);
    // Appends one record to the day's file (the folder made owner-only when missing).
    static bool sessionLogInformation(const QVariantMap &summary, const Context &context,
                                      const QDateTime &now = QDateTime::currentDateTime());
    static QString contentText(const QVariantMap &summary, const Context &context, const QDateTime &now);
    // The entry the session-log keeper uploads into the account (values XML-escaped); its
    // "lpath" is the context's lastUploadFile (the session log going up with it).
    static QString uploadEntry(const QVariantMap &summary, const Context &context, const QDateTime &now);

private:
    static QString referenceText(const QVariantMap &summary, const Context &context, const QString &endTime);
};
