#pragma once

#include "common/foundation/BackupCore.h"

// The engine's uploader: session logs and records, thumbnails, metadata and attribute lists go
// into the account by one synchronous run of the transfer engine (BackupCore). In portable mode
// the files go to a local backup drive instead, and what the engine reports is recorded in the
// account's local-backup database.
class Backup : public BackupCore {
public:
    using BackupCore::BackupCore;

    // Portable mode: records every file the engine reports in the account's local-backup database.
    bool parseServerOutputAndUpdateDB(const QString &output);

    void setNickName(const QString &value) { mNickName = value; }
    QString nickName() const { return mNickName; }
    void setDeviceID(const QString &value) { mDeviceID = value; }
    QString deviceID() const { return mDeviceID; }
    void setMPCName(const QString &value) { mMPCName = value; }
    // Portable mode: the part of the server path between the first two occurrences of the user name.
    QString TMpOriginPath() const { return mTMpOriginPath; }

protected:
    QStringList buildArguments(const QString &listFile, const QString &serverPath) override;
    void afterRun(const QString &output) override;

private:
    QStringList onlineArguments(const QString &listFile);
    QStringList portableArguments(const QString &listFile, const QString &serverPath);
    QStringList rsyncArguments(const QString &listFile) const;

    QString mTMpOriginPath;
    QString mNickName;
    QString mDeviceID;
    QString mMPCName;
};
