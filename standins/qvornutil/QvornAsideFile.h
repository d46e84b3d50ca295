#pragma once

#include <QByteArray>
#include <QIODevice>
#include <QString>

#include <sys/types.h>

// A restored file written aside in its folder and put in its place once whole, so a cut-short
// transfer never leaves a partial file under the real name. Unlike QSaveFile it does not sync each
// file to the disk: a restore of many small files would spend most of its time waiting for that.
// The aside file has no name while it is written (O_TMPFILE, where the file system has it): a
// target that does not exist yet is then linked in place at once, an existing one replaced by a
// rename, and an interrupted run leaves nothing behind.
class QvornAsideFile {
public:
    explicit QvornAsideFile(QString target);
    ~QvornAsideFile();
    QvornAsideFile(const QvornAsideFile &) = delete;
    QvornAsideFile &operator=(const QvornAsideFile &) = delete;

    // Always opened for writing; the mode is taken for QSaveFile's form.
    bool open(QIODevice::OpenMode mode = QIODevice::WriteOnly);
    // The bytes written, or -1 (the reason in errorString()).
    qint64 write(const QByteArray &bytes);
    // Drops what was written; the target stays as it was.
    void cancelWriting();
    // Gives the written file its mode and modification time and puts it in the target's place.
    bool commit(mode_t mode, qint64 mtimeMs);
    QString errorString() const { return mError; }

private:
    bool fail();
    // A name in the target's folder for the written file; false when none could be given.
    bool nameAside();

    QString mTarget;
    QByteArray mTargetPath;
    QByteArray mFolder;
    int mFd = -1;
    QByteArray mAside; // the aside file's name, once it has one
    QString mError;
};
