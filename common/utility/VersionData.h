#pragma once

#include "common/utility/DataHandler.h"

#include <QString>
#include <QVariant>

// One version of a file in the account. Only the date, the size in bytes and the version come
// from the engine's line; the file name, the size text and the version ID are the caller's.
class VersionData : public DataHandler {
public:
    void ClearData() override;
    void Data(QStringView value, QStringView key) override;

    QString fileName() const { return mFileName; }
    void setFileName(const QString &value) { mFileName = value; }
    QString LMD() const { return mLMD; }
    void setLMD(const QString &value) { mLMD = value; }
    QString size() const { return mSize; }
    void setSize(const QString &value) { mSize = value; }
    double SizeinBytes() const { return mSizeinBytes; }
    void SetSizeinBytes(double value) { mSizeinBytes = value; }
    QString version() const { return mVersion; }
    void setVersion(const QString &value) { mVersion = value; }
    // A number chosen by the caller; null while none is set.
    QVariant versionID() const { return mVersionID; }
    void setVersionID(const QVariant &value) { mVersionID = value; }

private:
    QString mFileName;
    QString mLMD;
    QString mSize;
    double mSizeinBytes = 0.0;
    QString mVersion;
    QVariant mVersionID;
};
