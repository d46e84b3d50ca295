#pragma once

#include <QtGlobal>

// Counters of one operation (the manager's) or of one engine run. A plain value: an engine run
// hands the manager a copy of its counters with every report.
class QuarvelCoreOperationStatsModel {
public:
    quint64 fileCountConsideredForEngine() const { return mFileCountConsideredForEngine; }
    void setFileCountConsideredForEngine(quint64 value) { mFileCountConsideredForEngine = value; }
    quint64 fileCountSuccessForEngine() const { return mFileCountSuccessForEngine; }
    void setFileCountSuccessForEngine(quint64 value) { mFileCountSuccessForEngine = value; }
    quint64 fileCountSyncForEngine() const { return mFileCountSyncForEngine; }
    void setFileCountSyncForEngine(quint64 value) { mFileCountSyncForEngine = value; }
    quint64 fileCountFailureForEngine() const { return mFileCountFailureForEngine; }
    void setFileCountFailureForEngine(quint64 value) { mFileCountFailureForEngine = value; }
    quint64 totalBackedUpFileSizeForEngine() const { return mTotalBackedUpFileSizeForEngine; }
    void setTotalBackedUpFileSizeForEngine(quint64 value) { mTotalBackedUpFileSizeForEngine = value; }
    quint64 totalSyncFileSizeForEngine() const { return mTotalSyncFileSizeForEngine; }
    void setTotalSyncFileSizeForEngine(quint64 value) { mTotalSyncFileSizeForEngine = value; }
    quint64 fileCountSyncFetchedFromDB() const { return mFileCountSyncFetchedFromDB; }
    void setFileCountSyncFetchedFromDB(quint64 value) { mFileCountSyncFetchedFromDB = value; }
    quint64 totalBackedUpSizeConsideredForEngine() const { return mTotalBackedUpSizeConsideredForEngine; }
    void setTotalBackedUpSizeConsideredForEngine(quint64 value)
    {
        mTotalBackedUpSizeConsideredForEngine = value;
    }
    quint64 totalLinkedUpSizeConsideredForEngine() const { return mTotalLinkedUpSizeConsideredForEngine; }
    void setTotalLinkedUpSizeConsideredForEngine(quint64 value)
    {
        mTotalLinkedUpSizeConsideredForEngine = value;
    }
    double totalQuotaSize() const { return mTotalQuotaSize; }
    void setTotalQuotaSize(double value) { mTotalQuotaSize = value; }
    quint64 fileCountSpecialErrorForEngine() const { return mFileCountSpecialErrorForEngine; }
    void setFileCountSpecialErrorForEngine(quint64 value) { mFileCountSpecialErrorForEngine = value; }
    bool didFailureCountMismatchOccur() const { return mDidFailureCountMismatchOccur; }
    void setDidFailureCountMismatchOccur(bool value) { mDidFailureCountMismatchOccur = value; }
    quint64 permissionDeniedErrorForFiles() const { return mPermissionDeniedErrorForFiles; }
    void setPermissionDeniedErrorForFiles(quint64 value) { mPermissionDeniedErrorForFiles = value; }

private:
    quint64 mFileCountConsideredForEngine = 0;
    quint64 mFileCountSuccessForEngine = 0;
    quint64 mFileCountSyncForEngine = 0;
    quint64 mFileCountFailureForEngine = 0;
    quint64 mTotalBackedUpFileSizeForEngine = 0;
    quint64 mTotalSyncFileSizeForEngine = 0;
    quint64 mFileCountSyncFetchedFromDB = 0;
    quint64 mTotalBackedUpSizeConsideredForEngine = 0;
    quint64 mTotalLinkedUpSizeConsideredForEngine = 0;
    double mTotalQuotaSize = 0;
    quint64 mFileCountSpecialErrorForEngine = 0;
    bool mDidFailureCountMismatchOccur = false;
    quint64 mPermissionDeniedErrorForFiles = 0;
};
