#pragma once

#include "tests/support/QtPrinters.h"
#include "tests/support/TestBundle.h"
#include "tests/support/ZPBackupProgressLoggerTestAccess.h"

#include <QByteArray>
#include <QFile>
#include <QMutex>
#include <QRegularExpression>
#include <QString>
#include <QStringList>

#include <sys/stat.h>

// Small helpers shared by the logger tests.
namespace logtest {

// Date texts of the buffered ("hh:mm:ss") and unbuffered ("h:m:s") lines.
inline const QString kBufferedDate = QStringLiteral(
    "(Mon|Tue|Wed|Thu|Fri|Sat|Sun) (Jan|Feb|Mar|Apr|May|Jun|Jul|Aug|Sep|Oct|Nov|Dec) ([1-9]|[12][0-9]|3[01]) "
    "[0-9]{4} (0[1-9]|1[0-2]):[0-5][0-9]:[0-5][0-9] (AM|PM)");
inline const QString kUnbufferedDate = QStringLiteral(
    "(Mon|Tue|Wed|Thu|Fri|Sat|Sun) (Jan|Feb|Mar|Apr|May|Jun|Jul|Aug|Sep|Oct|Nov|Dec) ([1-9]|[12][0-9]|3[01]) "
    "[0-9]{4} ([1-9]|1[0-2]):([0-9]|[1-5][0-9]):([0-9]|[1-5][0-9]) (AM|PM)");

inline QByteArray readBytes(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

inline QString readText(const QString &path)
{
    return QString::fromUtf8(readBytes(path));
}

inline bool writeBytes(const QString &path, const QByteArray &bytes)
{
    QFile file(path);
    return file.open(QIODevice::WriteOnly | QIODevice::Truncate) && file.write(bytes) == bytes.size();
}

// A file of exactly `size` bytes.
inline bool fillFile(const QString &path, qint64 size)
{
    return writeBytes(path, QByteArray(size, 'x'));
}

inline qint64 sizeOf(const QString &path)
{
    struct stat st {};
    return lstat(QFile::encodeName(path).constData(), &st) == 0 ? st.st_size : -1;
}

inline unsigned modeOf(const QString &path)
{
    struct stat st {};
    return lstat(QFile::encodeName(path).constData(), &st) == 0 ? (st.st_mode & 07777) : 0;
}

// The whole text must match the pattern (anchored at both ends).
inline bool matchesWhole(const QString &text, const QString &pattern)
{
    return QRegularExpression(QStringLiteral("\\A(?:") + pattern + QStringLiteral(")\\z"))
        .match(text)
        .hasMatch();
}

// A world whose progress logger is the one a program of its application starts with, when the
// world begins and again when it ends: an earlier test may have made it for another application.
class LoggerBundle : public TestBundle {
public:
    explicit LoggerBundle(MainBundle::Application app = MainBundle::Application::Engine,
                          const QVariantMap &overrides = {})
        : TestBundle(app, overrides)
    {
        ZPBackupProgressLoggerTestAccess::renew();
    }
    ~LoggerBundle() { ZPBackupProgressLoggerTestAccess::renew(); }
};

// Collects qWarning texts while alive.
class WarningCatcher {
public:
    WarningCatcher() { sPrevious = qInstallMessageHandler(&WarningCatcher::handle); }
    ~WarningCatcher() { qInstallMessageHandler(sPrevious); }
    QStringList messages() const
    {
        QMutexLocker lock(&sMutex);
        return sMessages;
    }
    int count(const QString &needle) const { return messages().filter(needle).size(); }

private:
    static void handle(QtMsgType type, const QMessageLogContext &, const QString &message)
    {
        if (type != QtWarningMsg)
            return;
        QMutexLocker lock(&sMutex);
        sMessages << message;
    }
    static inline QtMessageHandler sPrevious = nullptr;
    static inline QMutex sMutex;
    static inline QStringList sMessages;
};

} // namespace logtest
