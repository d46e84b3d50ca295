#include "common/utility/SafeArray.h"

#include "common/categories/FolderCompare.h"

#include <QSet>

void SafeArray::pushDataAtEnd(const QString &item)
{
    std::lock_guard lock(mLock);
    mList.append(item);
}

QString SafeArray::popDataFromFront()
{
    std::lock_guard lock(mLock);
    if (mList.isEmpty())
        return {};
    return mList.takeFirst();
}

QStringList SafeArray::dataArray()
{
    QStringList taken;
    {
        std::lock_guard lock(mLock);
        taken.swap(mList);
    }
    return CreateUniqueArray(taken);
}

QStringList SafeArray::CreateUniqueArray(const QStringList &list)
{
    const QSet<QString> unique(list.cbegin(), list.cend());
    return QStringList(unique.cbegin(), unique.cend());
}

bool SafeArray::CheckArray(const QStringList &list, const QString &text)
{
    for (const QString &item : list) {
        if (FolderCompare(item, text) == 0)
            return true;
    }
    return false;
}
