#include "common/categories/Extention.h"

QVariantMap modifiedEntriesInDictionary(const QVariantMap &dictionary, const QVariantMap &other)
{
    QVariantMap modified;
    for (auto it = other.cbegin(); it != other.cend(); ++it) {
        const auto mine = dictionary.constFind(it.key());
        if (mine == dictionary.cend() || mine->toBool() != it->toBool())
            modified.insert(it.key(), it.value());
    }
    return modified;
}

void filterUnselectedEntries(QVariantMap &dictionary)
{
    dictionary.removeIf([](const QVariantMap::iterator &it) { return !it.value().toBool(); });
}

void setSizeObject(QVariantMap &dictionary, const QVariant &size, const QString &key, double &total)
{
    if (dictionary.contains(key))
        return;
    dictionary.insert(key, size);
    total += size.toDouble();
}
