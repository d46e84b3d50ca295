#include "app/restore/FileSystemNode.h"

#include <QDateTime>
#include <QRegularExpression>

#include <limits>

namespace {

const QString kDatePattern = QStringLiteral("MM/dd/yyyy HH:mm:ss");

int sign(qint64 value) { return value < 0 ? -1 : value > 0 ? 1 : 0; }
int order(quint64 a, quint64 b) { return a < b ? -1 : a > b ? 1 : 0; }

QString lastComponent(const QString &path)
{
    QString trimmed = path;
    while (trimmed.size() > 1 && trimmed.endsWith(QLatin1Char('/')))
        trimmed.chop(1);
    const qsizetype slash = trimmed.lastIndexOf(QLatin1Char('/'));
    return slash < 0 || trimmed.size() == 1 ? trimmed : trimmed.mid(slash + 1);
}

QString parentFolder(const QString &path)
{
    const qsizetype slash = path.lastIndexOf(QLatin1Char('/'));
    if (slash < 0)
        return {};
    return slash == 0 ? QStringLiteral("/") : path.left(slash);
}

// A text that does not parse sorts as the earliest date.
QDateTime dateOf(const QVariant &value)
{
    if (value.metaType().id() == QMetaType::QDateTime)
        return value.toDateTime();
    const QDateTime parsed = QDateTime::fromString(value.toString(), kDatePattern);
    return parsed.isValid() ? parsed : QDateTime::fromMSecsSinceEpoch(0);
}

// The leading integer of a text, as a C scanner reads it: blanks, a sign, digits.
qint64 leadingInteger(const QString &text)
{
    static const QRegularExpression pattern(QStringLiteral("^\\s*([+-]?\\d+)"));
    const QRegularExpressionMatch match = pattern.match(text);
    return match.hasMatch() ? match.captured(1).left(18).toLongLong() : 0;
}

double leadingDouble(const QString &text)
{
    static const QRegularExpression pattern(QStringLiteral("^\\s*([+-]?(\\d+\\.?\\d*|\\.\\d+)([eE][+-]?\\d+)?)"));
    const QRegularExpressionMatch match = pattern.match(text);
    return match.hasMatch() ? match.captured(1).toDouble() : 0.0;
}

} // namespace

FileSystemNode::FileSystemNode(const QString &filePath, const QString &size, const QVariant &date, bool isFile,
                               const QString &version, bool backup)
    : fullPath(filePath), relativePath(lastComponent(filePath)), fileSize(size), modificationDate(date),
      fileVersion(version), isAFile(isFile), canBackup(backup)
{
}

quint64 FileSystemNode::getFileSize(const QString &sizeText)
{
    if (leadingInteger(sizeText) == 0)
        return 0;
    const QStringList parts = sizeText.split(QLatin1Char(' '));
    double number = leadingDouble(parts.value(0));
    const QString unit = parts.value(1);
    int power = 0;
    if (unit == QLatin1String("TB"))
        power = 4;
    else if (unit == QLatin1String("GB"))
        power = 3;
    else if (unit == QLatin1String("MB"))
        power = 2;
    else if (unit == QLatin1String("KB"))
        power = 1;
    for (int i = 0; i < power; ++i)
        number *= 1024.0;
    // Negative or absurd sizes clamp rather than wrap.
    if (!(number > 0))
        return 0;
    if (number >= 18446744073709551615.0)
        return std::numeric_limits<quint64>::max();
    return quint64(number);
}

int FileSystemNode::kindOrder(const FileSystemNode &other) const
{
    if (isAFile == other.isAFile)
        return 0;
    return isAFile ? -1 : 1;
}

int FileSystemNode::compareParentFolderPath(const FileSystemNode &other) const
{
    return sign(QString::compare(parentFolder(fullPath), parentFolder(other.fullPath), Qt::CaseSensitive));
}

int FileSystemNode::compareNameAscending(const FileSystemNode &other) const
{
    if (const int kind = kindOrder(other))
        return kind;
    return sign(QString::compare(fullPath, other.fullPath, Qt::CaseInsensitive));
}

int FileSystemNode::compareNameDescending(const FileSystemNode &other) const
{
    if (const int kind = kindOrder(other))
        return kind;
    return -sign(QString::compare(fullPath, other.fullPath, Qt::CaseInsensitive));
}

int FileSystemNode::compareDateAscending(const FileSystemNode &other) const
{
    if (kindOrder(other))
        return 0;
    const QDateTime a = dateOf(modificationDate);
    const QDateTime b = dateOf(other.modificationDate);
    return a < b ? -1 : b < a ? 1 : 0;
}

int FileSystemNode::compareDateDescending(const FileSystemNode &other) const
{
    return -compareDateAscending(other);
}

int FileSystemNode::compareSizeForSearchAscending(const FileSystemNode &other) const
{
    if (kindOrder(other))
        return 0;
    return order(getFileSize(fileSize), getFileSize(other.fileSize));
}

int FileSystemNode::compareSizeForSearchDescending(const FileSystemNode &other) const
{
    return -compareSizeForSearchAscending(other);
}

int FileSystemNode::compareVersionForSearchAscending(const FileSystemNode &other) const
{
    if (!isAFile || !other.isAFile)
        return 0;
    return sign(leadingInteger(fileVersion) - leadingInteger(other.fileVersion));
}

int FileSystemNode::compareVersionForSearchDescending(const FileSystemNode &other) const
{
    return -compareVersionForSearchAscending(other);
}
