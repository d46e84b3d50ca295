#pragma once

#include <QString>

// What a checksum hand-over sees of the enumeration it serves: whose files they are, and where to
// record how far checksum creation has come.
class ChecksumSubject {
public:
    virtual ~ChecksumSubject() = default;
    virtual QString userName() const = 0;
    virtual QString profileName() const = 0;
    virtual void setChecksumCreationStatus(int status) = 0;
};
