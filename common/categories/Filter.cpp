#include "common/categories/Filter.h"

namespace {
QStringList keysWhere(const QVariantMap &dictionary, const QString &value, bool equal)
{
    QStringList keys;
    for (auto it = dictionary.cbegin(); it != dictionary.cend(); ++it) {
        const bool same = it.value().metaType().id() == QMetaType::QString && it.value().toString() == value;
        if (same == equal)
            keys.append(it.key());
    }
    return keys;
}
} // namespace

QStringList allKeysThatContainValue(const QVariantMap &dictionary, const QString &value)
{
    return keysWhere(dictionary, value, true);
}

QStringList allKeysThatDoNotContainValue(const QVariantMap &dictionary, const QString &value)
{
    return keysWhere(dictionary, value, false);
}
