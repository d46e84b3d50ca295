// Transfer-engine texts and switches of ZPUtility.
#include "utility/ZPUtility.h"

#include "platform/PropertyList.h"
#include "platform/StandardPath.h"
#include "utility/ZPLocalizedString.h"

namespace {
QVariantMap settingsOf(const QString &key)
{
    return PropertyList::readDictionary(StandardPath::standardize(ZPLocalizedString(key)));
}
} // namespace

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
