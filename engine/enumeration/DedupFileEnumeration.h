#pragma once

// The enumeration controller of one profile and backup-set kind, as the user registry reads its
// state. The enumeration subsystem gives it its body.
class DedupFileEnumeration {
public:
    virtual ~DedupFileEnumeration() = default;
    virtual bool isEnumerationProgress() const = 0;
    virtual bool isSyncCheckDone() const = 0;
    virtual bool isCdpChecksumIsInProgress() const = 0;
    virtual int checksumCreationStatus() const = 0;
    virtual bool didSkipSyncCheck() const = 0;
    // A backup of the profile's set has ended: folds in the change records collected meanwhile.
    virtual void performCDPOperationOnBackupOrEnumerationCompletion() {}
};
