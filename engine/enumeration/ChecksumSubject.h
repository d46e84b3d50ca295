#pragma once

#include "account/AccountType.h"

#include <QString>

// What a checksum hand-over sees of the enumeration it serves: whose files they are, where its
// checksum lists go, whether it was stopped, and where to record how far checksum creation has
// come and why it could not finish.
class ChecksumSubject {
public:
    virtual ~ChecksumSubject() = default;
    virtual QString userName() const = 0;
    virtual QString profileName() const = 0;
    virtual void setChecksumCreationStatus(int status) = 0;
    // "Online" or "Local".
    virtual QString backupType() const = 0;
    virtual AccountType accountType() const = 0;
    virtual bool isStopped() const = 0;
    // The account's server root from the device information; empty when there is none.
    virtual QString serverRoot() const = 0;
    // The walk's checksum folder, with a final "/"; empty when none was made.
    virtual QString enumerationTempPath() const = 0;
    // Why the files of this walk got no checksum and cannot be backed up; empty clears it.
    virtual void setChecksumFailure(const QString &reason) = 0;
    // Whether this walk leaves out the server sync check (no complete account mirror at its start).
    virtual bool didSkipSyncCheck() const { return true; }
};
