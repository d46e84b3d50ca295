// File tests and transfer-engine texts of ZPUtility.
#include "utility/ZPUtility.h"

#include "platform/PropertyList.h"
#include "platform/StandardPath.h"
#include "utility/ZPLocalizedString.h"

#include <QFile>
#include <QFileInfo>

namespace {
QVariantMap settingsOf(const QString &key)
{
    return PropertyList::readDictionary(StandardPath::standardize(ZPLocalizedString(key)));
}

// From the first `open` to the last `close` after it, both included; "" when there is none.
QString stretch(const QString &line, QChar open, QChar close)
{
    const qsizetype from = line.indexOf(open);
    if (from < 0)
        return {};
    const qsizetype to = line.lastIndexOf(close);
    if (to <= from)
        return {};
    return line.mid(from, to - from + 1);
}
} // namespace

bool ZPUtility::isFileExists(const QString &path)
{
    return !path.isEmpty() && QFileInfo::exists(path);
}

bool ZPUtility::isDirectory(const QString &path)
{
    return !path.isEmpty() && QFileInfo(path).isDir();
}

void ZPUtility::removeFile(const QString &path)
{
    if (path.isEmpty())
        return;
    const QFileInfo info(path);
    if (info.exists() || info.isSymLink())
        QFile::remove(path);
}

QStringList ZPUtility::parentFolderAndFilePath(const QString &path)
{
    QString trimmed = path;
    while (trimmed.size() > 1 && trimmed.endsWith(QLatin1Char('/')))
        trimmed.chop(1);
    const qsizetype slash = trimmed.lastIndexOf(QLatin1Char('/'));
    if (slash < 0)
        return {QString(), trimmed};
    return {slash == 0 ? QStringLiteral("/") : trimmed.left(slash), trimmed.mid(slash + 1)};
}

QString ZPUtility::getVornOutFileName(const QString &line)
{
    const QString bracketed = stretch(line, QLatin1Char('['), QLatin1Char(']'));
    if (!bracketed.isEmpty())
        return bracketed;
    return stretch(line, QLatin1Char('"'), QLatin1Char('"'));
}

QString ZPUtility::getVornOutSpecialFileName(const QString &line)
{
    const qsizetype from = line.indexOf(QLatin1Char('['));
    return from < 0 ? QString(QLatin1String("")) : line.mid(from);
}

QString ZPUtility::convertDateFormatToGMT(const QString &seconds)
{
    if (seconds.isNull())
        return {};
    return QDateTime::fromSecsSinceEpoch(qint64(seconds.trimmed().toDouble()))
        .toLocalTime()
        .toString(QStringLiteral("MM-dd-yyyy HH:mm:ss"));
}

bool ZPUtility::shouldRetainCoreOperationFiles()
{
    const QVariant value = settingsOf(QStringLiteral("RetainDetailsFile"))
                               .value(QStringLiteral("ShouldRetainCoreOperationFiles"));
    return value.metaType().id() == QMetaType::QString && value.toString() == QLatin1String("1");
}

bool ZPUtility::isThinClient()
{
    return settingsOf(QStringLiteral("ThinClientFilePath")).value(QStringLiteral("IsThinClient")).toBool();
}
