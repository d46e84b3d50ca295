#pragma once

#include "standins/shared/StandinJsonWriter.h"

#include <QByteArray>
#include <QString>

// The JSON bodies of a backup's batch requests, written straight as they grow: a sync check asks
// about hundreds of files, and a QJsonDocument of them cost more than the rest of the request. The
// bytes are those a QJsonDocument of the same object writes (keys in QJsonObject's order), so the
// service reads them as before.
//   sync check:   {"files":[{"md5","mtime","path","size"},...],"thumbnail"}
//   batch upload: {"files":[{"fileSeekId","folderSeekId","fullPathSeekId","md5","mode","mtime",
//                  "noVersions","path","size"},...],"thumbnail"}
class QvornSyncCheckBody {
public:
    QvornSyncCheckBody();
    void add(const QString &path, qint64 size, qint64 mtimeMs, const QString &md5);
    qsizetype count() const { return mCount; }
    QByteArray take(bool thumbnail);

private:
    StandinJsonWriter mJson;
    qsizetype mCount = 0;
};

class QvornBatchUploadHead {
public:
    struct File {
        QString path;
        qint64 size = 0;
        qint64 mtimeMs = 0;
        QString md5;
        QString mode; // octal
        bool noVersions = false;
        QString fileSeekId;
        QString folderSeekId;
        QString fullPathSeekId;
    };
    QvornBatchUploadHead();
    void add(const File &file);
    qsizetype count() const { return mCount; }
    QByteArray take(bool thumbnail);

private:
    StandinJsonWriter mJson;
    qsizetype mCount = 0;
};
