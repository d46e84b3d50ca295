#pragma once

#include "engine/operations/ProfileEnumeration.h"

// The view of one enumeration object that the parts below the enumeration use.
class DedupFileEnumerationView final : public ProfileEnumeration {
public:
    explicit DedupFileEnumerationView(std::shared_ptr<DedupFileEnumeration> enumeration);

    std::shared_ptr<DedupFileEnumeration> object() const override { return mEnumeration; }
    bool isEnumerationProgress() const override;
    bool isStopped() const override;
    QString checksumFailure() const override;
    int checksumCreationStatus() const override;
    bool isMergeCDPIntoMainTableIsInProgress() const override;
    bool isCDPEnumerationRunning() const override;
    qint64 fileCountUpdationForDedup() const override;
    qint64 mTotalBytes() const override;
    bool didExclude() const override;
    QStringList skippedLinks() const override;
    qint64 skippedLinkCount() const override;
    bool hasEjectedVolumes() const override;
    bool cdpCheckSumCalculation(bool calForCDP) override;
    bool isChecksumPassRunning() const override;
    qint64 checksumPassProgress() const override;
    void cancelChecksumPass() override;
    void startEnumeration() override;
    void stopEnumeration() override;
    void performCDPOperationOnBackupOrEnumerationCompletion() override;

private:
    std::shared_ptr<DedupFileEnumeration> mEnumeration;
};

// Lets the parts below find the enumerations the user registry holds and make new ones.
void installProfileEnumeration();
