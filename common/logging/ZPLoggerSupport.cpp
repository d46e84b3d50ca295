#include "common/logging/ZPLoggerSupport.h"

#include "common/platform/MainBundle.h"
#include "common/platform/PropertyList.h"
#include "common/platform/StandardPath.h"
#include "common/platform/StringFormat.h"
#include "common/platform/ZPLocalizedString.h"

#include <QFile>
#include <QLocale>
#include <QSet>
#include <QStringDecoder>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <iterator>
#include <mutex>

namespace {
// Qt's spelling of the two documented date patterns.
const QString kBufferedPattern = QStringLiteral("ddd MMM d yyyy hh:mm:ss AP");
const QString kUnbufferedPattern = QStringLiteral("ddd MMM d yyyy h:m:s AP");

std::mutex gWarnedMutex;
QSet<QString> gWarnedPaths;

QString applicationNameLower()
{
    return ZPLocalizedString(QStringLiteral("ApplicationName")).toLower();
}

} // namespace

ZPLoggerSupport::Flavour ZPLoggerSupport::flavourOfApplication()
{
    return MainBundle::application() == MainBundle::Application::Windowed ? Flavour::Windowed : Flavour::Main;
}

bool ZPLoggerSupport::shouldRetainLogs()
{
    const QVariantMap settings = PropertyList::readDictionary(
        StandardPath::standardize(ZPLocalizedString(QStringLiteral("RetainDetailsFile"))));
    const QVariant value = settings.value(QStringLiteral("ShouldRetainLogs"));
    return value.metaType().id() == QMetaType::QString && value.toString() == QLatin1String("1");
}

QString ZPLoggerSupport::formatDate(const QDateTime &date, DatePattern pattern)
{
    return QLocale::c().toString(date.toLocalTime(),
                                 pattern == DatePattern::Buffered ? kBufferedPattern : kUnbufferedPattern);
}

QString ZPLoggerSupport::currentDate(DatePattern pattern)
{
    // Every trace line carries the time to the second: formatting it (a time-zone lookup) once a
    // second per thread and pattern spares that cost on busy runs. The cache holds plain characters
    // so it has no destructor: objects destroyed at exit still log after the thread's own end.
    struct Cached {
        qint64 second;
        qsizetype length;
        char16_t text[64];
    };
    thread_local Cached cached[2] = {};
    Cached &slot = cached[pattern == DatePattern::Buffered ? 0 : 1];
    const qint64 now = QDateTime::currentSecsSinceEpoch();
    if (slot.length > 0 && slot.second == now)
        return QString::fromUtf16(slot.text, slot.length);
    const QString text = formatDate(QDateTime::fromSecsSinceEpoch(now), pattern);
    if (text.size() <= qsizetype(std::size(slot.text))) {
        std::copy_n(reinterpret_cast<const char16_t *>(text.utf16()), text.size(), slot.text);
        slot.length = text.size();
        slot.second = now;
    }
    return text;
}

QString ZPLoggerSupport::nameStep(QString line, const QString &mapped, const QString &actual)
{
    if (!mapped.isEmpty())
        line.replace(mapped, actual, Qt::CaseInsensitive);
    return line;
}

QString ZPLoggerSupport::accountStep(QString line, const QString &account)
{
    if (!account.isEmpty())
        line.replace(account, account, Qt::CaseInsensitive);
    return line;
}

QString ZPLoggerSupport::productStep(QString line)
{
    return line.replace(QStringLiteral("::zephane"), QStringLiteral("::") + applicationNameLower(),
                        Qt::CaseInsensitive);
}

QString ZPLoggerSupport::syncSteps(QString line, const QString &mapped, const QString &actual)
{
    line = productStep(std::move(line));
    line.replace(QStringLiteral("in zephane"), QStringLiteral("in ") + applicationNameLower(),
                 Qt::CaseInsensitive);
    line = nameStep(std::move(line), mapped, actual);
    if (ZPLocalizedString(QStringLiteral("ApplicationName")) == QLatin1String("Zephane"))
        line.replace(QStringLiteral("quarvel"), QStringLiteral("zephane"), Qt::CaseInsensitive);
    return line;
}

QString ZPLoggerSupport::configuredPath(const QString &key, bool standardised)
{
    const QString path = ZPLocalizedString(key);
    if (path == key)
        return {};
    return standardised ? StandardPath::standardize(path) : StandardPath::expandTilde(path);
}

void ZPLoggerSupport::warnSymbolicLink(const QString &path)
{
    {
        std::lock_guard lock(gWarnedMutex);
        if (gWarnedPaths.contains(path))
            return;
        gWarnedPaths.insert(path);
    }
    qWarning("Refusing to write log file %s: a symbolic link is in its place", qPrintable(path));
}

bool ZPLoggerSupport::isSymbolicLink(const QString &path)
{
    struct stat st {};
    return !path.isEmpty() && lstat(QFile::encodeName(path).constData(), &st) == 0 && S_ISLNK(st.st_mode);
}

ZPLoggerSupport::ReadResult ZPLoggerSupport::readWholeFile(const QString &path, QByteArray *bytes)
{
    bytes->clear();
    if (path.isEmpty())
        return ReadResult::Missing;
    const int fd = open(QFile::encodeName(path).constData(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        if (errno == ENOENT)
            return ReadResult::Missing;
        if (errno == ELOOP)
            warnSymbolicLink(path);
        return ReadResult::Unreadable;
    }
    struct stat st {};
    if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        close(fd);
        return ReadResult::Unreadable;
    }
    char chunk[65536];
    for (;;) {
        const ssize_t n = read(fd, chunk, sizeof chunk);
        if (n == 0)
            break;
        if (n < 0) {
            if (errno == EINTR)
                continue;
            close(fd);
            bytes->clear();
            return ReadResult::Unreadable;
        }
        bytes->append(chunk, n);
    }
    close(fd);
    return ReadResult::Read;
}

QString ZPLoggerSupport::decodeUtf8(const QByteArray &bytes)
{
    QStringDecoder decoder(QStringConverter::Utf8, QStringConverter::Flag::Stateless);
    QString text = decoder.decode(bytes);
    if (decoder.hasError())
        return {};
    return text.isNull() ? QStringLiteral("") : text;
}

bool ZPLoggerSupport::isEncodable(const QString &text)
{
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar c = text.at(i);
        if (c.isHighSurrogate()) {
            if (i + 1 >= text.size() || !text.at(i + 1).isLowSurrogate())
                return false;
            ++i;
        } else if (c.isLowSurrogate()) {
            return false;
        }
    }
    return true;
}

qint64 ZPLoggerSupport::fileSize(const QString &path)
{
    struct stat st {};
    if (path.isEmpty() || lstat(QFile::encodeName(path).constData(), &st) != 0)
        return -1;
    return st.st_size;
}

QString ZPLoggerSupport::stringWithFormat(const QString &format, const QVariantList &args)
{
    return StringFormat::format(format, args);
}
