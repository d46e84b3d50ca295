#pragma once

#include "engine/enumeration/QVSizeCalculator.h"

#include <QString>
#include <QVariantMap>

#include <functional>
#include <mutex>

// Writes what a background size pass measures into the account's size files of the profile and
// decides whether another pass is needed: the new-format file gets {"fileCount", "fileSize",
// "fileStatus"} per item, the text file the size as text ("--" is not yet known; for a dedup
// account whose enumeration has run, "NetworkDriveSize.plist" beside the new-format file). At the
// end of a pass the flag file ("user.progress" while it runs) gets the user back when an item is
// still unknown, else is emptied.
class ZPSizeCalculationDelegate : public QVSizeCalculatorDelegate {
public:
    explicit ZPSizeCalculationDelegate(bool isLocal) : mIsLocal(isLocal) {}

    // The account measured and the profile whose home holds its files.
    void setUserName(const QString &user, const QString &profile);
    QString userName() const;
    void setShouldCalculateSizeForUIDisplay(bool value);
    // Told after every third result of a pass (not to be stored) and at the end of a pass that
    // measured something (to be stored): the console shows the new sizes.
    using Finished = std::function<void(bool isLocal, const QString &user, const QString &profile,
                                        bool shouldUpdateStore)>;
    void setFinished(Finished finished);
    bool shouldCalculateSizeForUIDisplay() const;

    void sizeCalculationDidStart(bool isLocal) override;
    void didCalculateSize(qint64 size, qint64 count, const QString &item, bool isLocal, bool canBackup) override;
    void didFinishSizeCalculation(bool isLocal) override;
    void Cancel() override;

    // The files of the pair.
    QString flagFilePath() const;
    QString textSizeFilePath() const;
    QString newFormatSizeFilePath() const;
    // True when the dedup status file, or its "EnumerationStatus", is missing, or the status is not "0".
    bool checkDedupStatusFromPlist() const;
    // The measured items, item -> {"size", "count"}.
    QVariantMap backupSetSizeDetails() const;

private:
    QString pathOf(const QString &key) const;

    const bool mIsLocal;
    mutable std::mutex mLock;
    QString mUserName;
    QString mProfile;
    bool mShouldCalculateSizeForUIDisplay = false;
    QVariantMap mBackupSetSizeDetails;
    int mResultsSinceReport = 0;
    bool mMeasuredInPass = false;
    Finished mFinished;
};
