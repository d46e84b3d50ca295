#pragma once

#include <QString>
#include <QVariant>

// One stored version of a file, as chosen for a version restore.
class QVVersion {
public:
    QString fileName;
    QString LMD;
    QString size;
    QString version;
    QVariant versionID;

    double SizeinBytes() const { return mSizeInBytes; }
    void SetSizeinBytes(double bytes) { mSizeInBytes = bytes; }

private:
    double mSizeInBytes = 0;
};
