#pragma once

#include <QByteArray>
#include <QDateTime>
#include <QString>
#include <QVariant>
#include <QVariantList>

#include <cstddef>

// What the buffered and the class-method loggers share: line dates, the rewriting steps, where a
// log file lives, reading a log without following links, and the printf-like formatting of the
// typed writers.
class ZPLoggerSupport {
public:
    // Which build of the loggers runs: the engine and the monitor share the main one, the windowed
    // application has its own, and the operation controllers' twins differ again.
    enum class Flavour { Main, Windowed, Twin };
    static Flavour flavourOfApplication();
    // The account name a flavour's lines are rewritten with: `mapped`, found in any case, becomes
    // `actual`. Given by the flavour's class when it makes its core.
    struct NameMapping {
        QString mapped;
        QString actual;
    };

    // True only when the "RetainDetailsFile" property list holds "ShouldRetainLogs" = "1"; read
    // afresh on every call. Retained logs are never emptied by the size checks.
    static bool shouldRetainLogs();

    // "EEE LLL d yyyy hh:mm:ss a" of the buffered lines and "EEE LLL d yyyy h:m:s a" of the
    // unbuffered ones, always with English names, in local time.
    enum class DatePattern { Buffered, Unbuffered };
    static QString formatDate(const QDateTime &date, DatePattern pattern);
    static QString currentDate(DatePattern pattern);

    // The rewriting steps applied to a line before it is kept.
    static QString nameStep(QString line, const QString &mapped, const QString &actual);
    static QString accountStep(QString line, const QString &account);
    static QString productStep(QString line);
    // The sync session's own order of steps.
    static QString syncSteps(QString line, const QString &mapped, const QString &actual);

    // A log file named by a configuration key. "~" is expanded, since the tables keep per-user
    // logs under the home folder; `standardised` also normalises the path. "" when the key is missing
    // (the table answers with the key itself), so that a log never lands in the working folder.
    static QString configuredPath(const QString &key, bool standardised = false);

    // Reports a symbolic link found where a log file should be, once per path for the process.
    static void warnSymbolicLink(const QString &path);
    static bool isSymbolicLink(const QString &path);

    enum class ReadResult { Read, Missing, Unreadable };
    // Reads a whole file without following a link in its place (a link counts as unreadable).
    static ReadResult readWholeFile(const QString &path, QByteArray *bytes);
    // UTF-8 decoding that fails (null string) on bytes that are not valid UTF-8.
    static QString decodeUtf8(const QByteArray &bytes);
    // False for text holding an unpaired surrogate, which has no UTF-8 form.
    static bool isEncodable(const QString &text);
    // Size in bytes of the file itself (never of a link's target); -1 when there is none.
    static qint64 fileSize(const QString &path);

    // printf-style formatting with "%@" for any value; a missing value gives "(null)".
    static QString stringWithFormat(const QString &format, const QVariantList &args);
    template <typename T> static QVariant formatArgument(const T &value)
    {
        return QVariant::fromValue(value);
    }
    static QVariant formatArgument(const char *value) { return QString::fromUtf8(value); }
    static QVariant formatArgument(QLatin1String value) { return QString(value); }
    static QVariant formatArgument(QStringView value) { return value.toString(); }
    template <std::size_t N> static QVariant formatArgument(const char (&value)[N])
    {
        return QString::fromUtf8(value);
    }
};
