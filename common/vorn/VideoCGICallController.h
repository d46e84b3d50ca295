#pragma once

#include <QMutex>
#include <QSet>
#include <QString>
#include <QStringList>
#include <QVariantMap>

// Collects the backed-up video files of a backup, by extension, for a report to the service that
// is never sent: `makeVideoCGICall` does nothing. The account details are kept in memory only.
class VideoCGICallController {
public:
    VideoCGICallController();

    void setUserDetails(const QVariantMap &details) { mUserDetails = details; }
    QVariantMap userDetails() const { return mUserDetails; }
    bool isSupportedVideoFile(const QString &path) const;
    // Any thread.
    void addFiles(const QString &path);
    QStringList fileList() const;
    void makeVideoCGICall() {}

private:
    QVariantMap mUserDetails;
    QStringList mFileList;
    const QSet<QString> mSupportVideoFormats;
    mutable QMutex mLock;
};
