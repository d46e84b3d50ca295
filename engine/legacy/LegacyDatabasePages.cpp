#include "engine/legacy/LegacyDatabasePages.h"

QList<QList<QVariantMap>> LegacyDatabasePages::addPage(const QList<QVariantMap> &rows)
{
    mPending += rows;
    QList<QList<QVariantMap>> slices;
    while (mOnline && mPending.size() >= kHighWater) {
        slices << mPending.mid(0, kSlice);
        mPending.remove(0, kSlice);
    }
    return slices;
}

QList<QVariantMap> LegacyDatabasePages::emptyPage()
{
    if (mPending.size() < kHighWater)
        return std::exchange(mPending, {});
    QList<QVariantMap> slice = mPending.mid(0, kSlice);
    mPending.remove(0, kSlice);
    return slice;
}
