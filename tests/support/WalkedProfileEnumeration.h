#pragma once

#include "engine/operations/ProfileEnumeration.h"

// A profile's walk as the dedup flow sees it once the set is in the backup-state database with its
// checksums: done, nothing running. It counts the walks asked of it.
class WalkedProfileEnumeration : public ProfileEnumeration {
public:
    std::shared_ptr<DedupFileEnumeration> object() const override { return nullptr; }
    bool isEnumerationProgress() const override { return false; }
    int checksumCreationStatus() const override { return 2; }
    bool isStopped() const override { return false; }
    QString checksumFailure() const override { return {}; }
    bool isMergeCDPIntoMainTableIsInProgress() const override { return false; }
    bool isCDPEnumerationRunning() const override { return false; }
    qint64 fileCountUpdationForDedup() const override { return 0; }
    qint64 mTotalBytes() const override { return 0; }
    bool didExclude() const override { return false; }
    bool hasEjectedVolumes() const override { return false; }
    bool cdpCheckSumCalculation(bool) override { return false; }
    bool isChecksumPassRunning() const override { return false; }
    qint64 checksumPassProgress() const override { return 0; }
    void cancelChecksumPass() override {}
    void startEnumeration() override { ++walks; }
    void stopEnumeration() override {}
    void performCDPOperationOnBackupOrEnumerationCompletion() override {}
    int walks = 0;
};
