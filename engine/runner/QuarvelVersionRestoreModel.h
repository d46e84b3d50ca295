#pragma once

#include <QString>

// The version-restore request of an operation (restore of an older version of one file, or a
// version number that applies to a folder).
class QuarvelVersionRestoreModel {
public:
    // The name the service stores version N of a path under: the path, "_ZPVER" and N with at
    // least three digits (/a/b.txt version 7 is /a/b.txt_ZPVER007).
    static QString storedName(const QString &path, qint64 version)
    {
        return path + QStringLiteral("_ZPVER") + QStringLiteral("%1").arg(version, 3, 10, QLatin1Char('0'));
    }

    qint32 versionRestoreType() const { return mVersionRestoreType; }
    void setVersionRestoreType(qint32 type) { mVersionRestoreType = type; }
    QString fileName() const { return mFileName; }
    void setFileName(const QString &name) { mFileName = name; }
    QString LMD() const { return mLMD; }
    void setLMD(const QString &date) { mLMD = date; }
    QString size() const { return mSize; }
    void setSize(const QString &size) { mSize = size; }
    qint64 version() const { return mVersion; }
    void setVersion(qint64 version) { mVersion = version; }
    double mSizeinBytes() const { return mSizeInBytes; }
    void setMSizeinBytes(double bytes) { mSizeInBytes = bytes; }

private:
    qint32 mVersionRestoreType = 0;
    QString mFileName;
    QString mLMD;
    QString mSize;
    qint64 mVersion = 0;
    double mSizeInBytes = 0;
};
