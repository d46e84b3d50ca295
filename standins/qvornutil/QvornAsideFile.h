#pragma once

#include <QString>
#include <QTemporaryFile>

#include <sys/types.h>

// A restored file written aside in its folder and renamed over its place once whole, so a cut-short
// transfer never leaves a partial file under the real name. Unlike QSaveFile it does not sync each
// file to the disk: a restore of many small files would spend most of its time waiting for that.
class QvornAsideFile {
public:
    explicit QvornAsideFile(QString target);

    // Always opened for writing; the mode is taken for QSaveFile's form.
    bool open(QIODevice::OpenMode mode = QIODevice::WriteOnly);
    qint64 write(const QByteArray &bytes) { return mFile.write(bytes); }
    // Drops what was written; the target stays as it was.
    void cancelWriting();
    // Gives the written file its mode and modification time and puts it in the target's place.
    bool commit(mode_t mode, qint64 mtimeMs);
    QString errorString() const { return mError.isEmpty() ? mFile.errorString() : mError; }

private:
    QString mTarget;
    QTemporaryFile mFile;
    QString mError;
};
