#pragma once

#include <QStringList>

#include <functional>
#include <memory>

class DedupFileEnumeration;

// Where an enumeration hands its files for checksum creation and where it asks for the
// continuous-protection steps of dedup accounts. The default only logs that checksum creation is
// not available and marks the checksum state completed when a walk ends, so that a backup waiting
// for it goes on.
class DedupChecksumHandOver {
public:
    virtual ~DedupChecksumHandOver() = default;

    virtual void startCheckSumCalculationForDedupUser(DedupFileEnumeration &enumeration,
                                                      const QStringList &paths);
    virtual void handleFileNamesWithNewline(DedupFileEnumeration &enumeration, const QStringList &paths,
                                            bool fromCDP, bool isInserted);
    virtual void calculateChecksumForRemainingFiles(DedupFileEnumeration &enumeration);
    virtual void handleEnumerationCompletion(DedupFileEnumeration &enumeration);
    // The checksum pass of other account types, started for a selected-items walk.
    virtual void startCheckSumCalculation(DedupFileEnumeration &enumeration);

    virtual void startCDPTimer(DedupFileEnumeration &enumeration);
    virtual void performCDPOperationOnBackupOrEnumerationCompletion(DedupFileEnumeration &enumeration);
    virtual void startCDPBackupForDedup(DedupFileEnumeration &enumeration);

    // The hand-over every enumeration uses; tests and the checksum flow replace it.
    static std::shared_ptr<DedupChecksumHandOver> shared();
    static void setShared(std::shared_ptr<DedupChecksumHandOver> handOver);
};
