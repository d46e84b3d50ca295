#include "engine/remote/StoreRequestRecord.h"

#include <QVariantList>

QVariantMap StoreRequestRecord::build(const QVariantMap &given, const QString &table, const QString &channelType,
                                      const QString &readMode)
{
    QVariantMap content = given;
    QVariantMap record;
    for (const char *key : {"cname", "aname", "pname", "mid"})
        record.insert(QLatin1String(key), content.take(QLatin1String(key)));
    QVariant rows = content.contains(QStringLiteral("content")) ? content.value(QStringLiteral("content"))
                                                                : QVariant(content);
    if (rows.typeId() != QMetaType::QVariantList && rows.typeId() != QMetaType::QStringList)
        rows = QVariantList{rows};
    record.insert(QStringLiteral("table"), table);
    record.insert(QStringLiteral("channeltype"), channelType);
    record.insert(QStringLiteral("content"), rows.toList());
    if (channelType == QLatin1String("read"))
        record.insert(QStringLiteral("operation"), readMode);
    return record;
}
