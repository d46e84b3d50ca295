#pragma once

#include <QList>
#include <QVariantMap>

// The database-fed loops' pending list on the older path: pages of up to 4,000 rows gather in it
// while the walk fills the database. An online backup hands the list writer slices of 2,000 as soon
// as 8,000 or more wait; a local backup keeps gathering. An empty page (nothing new yet) hands the
// whole list over when it is below 8,000, else one slice.
class LegacyDatabasePages {
public:
    static constexpr int kPageRows = 4000;
    static constexpr int kSlice = 2000;
    static constexpr int kHighWater = 8000;

    explicit LegacyDatabasePages(bool onlineBackup) : mOnline(onlineBackup) {}

    // A page with rows: the slices to hand over now.
    QList<QList<QVariantMap>> addPage(const QList<QVariantMap> &rows);
    // An empty page: what to hand over now.
    QList<QVariantMap> emptyPage();
    // The end of the loop: the rest.
    QList<QVariantMap> takeRest() { return std::exchange(mPending, {}); }
    qsizetype pending() const { return mPending.size(); }

private:
    bool mOnline;
    QList<QVariantMap> mPending;
};
