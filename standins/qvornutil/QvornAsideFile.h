#pragma once

#include <QByteArray>
#include <QString>

#include <sys/types.h>

// A restored file written aside in its folder and put in its place once whole, so a cut-short
// transfer never leaves a partial file under the real name. Unlike QSaveFile it does not sync each
// file to the disk: a restore of many small files would spend most of its time waiting for that.
// The aside file has no name while it is written (O_TMPFILE, where the file system has it): a
// target that does not exist yet is then linked in place at once, an existing one replaced by a
// rename, and an interrupted run leaves nothing behind. Everything is done relative to the
// folder's descriptor, so no name is looked up again from the root and no link on the way is
// followed after the folder was opened.
class QvornAsideFile {
public:
    QvornAsideFile() = default;
    ~QvornAsideFile();
    QvornAsideFile(const QvornAsideFile &) = delete;
    QvornAsideFile &operator=(const QvornAsideFile &) = delete;

    // Opens for writing the file to be put at `name` in the folder open as `folder` (kept open by
    // the caller while this lives). `inPlace`: the content is written at once, so the file is made
    // under its own name when nothing stands there (removed again should the write fail), which
    // costs a step less; written aside as ever when something does.
    bool open(int folder, const QByteArray &name, bool inPlace);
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

    int mFolder = -1;
    QByteArray mName;
    int mFd = -1;
    QByteArray mAside;     // the aside file's name in the folder, once it has one
    bool mInPlace = false; // made under the target's name
    QString mError;
};
