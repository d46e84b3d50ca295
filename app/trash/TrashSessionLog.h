#pragma once

#include "app/foundation/SessionHandOff.h"

#include <QString>
#include <QStringList>
#include <QVariantMap>

#include <functional>

// The session log of one trash operation (put back, delete, empty trash): a file named by its
// start time in its operation's folder of the session logs, headed by the application, the
// operation, the user, the start time and the items, closed by the operation's end lines.
class TrashSessionLog {
public:
    static inline const QString kSeparator = QString(50, QLatin1Char('-')) + QLatin1Char('\n');

    // The reason lines of a failed operation: with the error's text, and the one shown for an
    // "unauthorized user".
    struct FailureTexts {
        QString reason;
        QString unexpected;
    };
    static inline const FailureTexts kPutBackFailure{
        QStringLiteral("Unable to perform putback operation.\nReason: %1"),
        QStringLiteral("Unable to perform putback operation.\nReason: Unexpected error")};
    static inline const FailureTexts kDeleteFailure{
        QStringLiteral("Unable to perform delete operation.\nReason: %1"),
        QStringLiteral("Unable to perform delete operation.\nReason: Unexpected error")};
    static inline const QString kMovedContent = QStringLiteral("\nMoved Content:\n%1\n");
    static inline const QString kDeleteContent = QStringLiteral("\nDelete Content:\n%1\n");

    // A new file in "<session logs>/<folderName>" (made with its parents: a fresh account would
    // lose the log) with the header lines; `contentFormat` takes the items, one a line.
    void start(const QString &folderName, const QString &operationTitle, const QString &contentFormat,
               const QStringList &paths);
    void write(const QString &text, bool flush = true) const;
    // The closing lines of a failed run: its reason, or only the end time without an error.
    void writeFailure(const FailureTexts &texts, const QString &error, const QString &plainEndFormat) const;
    QString filePath() const { return mFile; }
    // "MM-dd-yyyy HH:mm:ss" of the start.
    QString startTime() const { return mStartTime; }

    // The reason line of a failure ("unauthorized user" is shown as "Unexpected error").
    static QString failureReason(const FailureTexts &texts, const QString &error);
    // "1 item <what>", "2 items <what>".
    static QString countText(qint64 count, const char *what);

private:
    QString mFile;
    QString mStartTime;
};

// Where the trash operations report: the log notification on the session bus (name, object,
// user info) and the engine's "LogReports". Unset hooks post nothing.
struct TrashLogPosting {
    using Notifier = std::function<void(const QString &name, const QString &object, const QVariantMap &info)>;
    using Reporter = std::function<void(const QVariantMap &)>;

    // opType, Status, TotalFileCount, SyncFileCount "0", logfile/logFilePath "", StartTime,
    // duration up to now and the user name.
    void notify(const QString &operation, const QString &object, const QString &status, const QString &startTime,
                qint64 totalFiles) const;
    void report(const QString &operation, const QString &status) const;

    Notifier notifier;
    Reporter reporter;
    // The shell's session upload and day record (its reporter is not used: `reporter` is).
    SessionHandOff session;
};
