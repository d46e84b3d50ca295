#pragma once

#include "standins/qvornutil/QvornArguments.h"
#include "standins/qvornutil/QvornControl.h"
#include "standins/qvornutil/QvornLineWriter.h"
#include "standins/qvornutil/QvornRun.h"
#include "standins/qvornutil/QvornTarget.h"

#include <QString>
#include <QStringList>
#include <QVariantMap>

#include <sys/stat.h>

// A run to or from a local device ("--portable"): a backup copies each listed file to
// "<portable-dest>/<its absolute path>" with its modification time and mode; a restore reads the
// files back from there. The remote place of the command line only names the device folder, so
// nothing goes over the network. Names are stored as they are: "--mask-name" keeps them (the device
// is the user's own disk, and a backup is readable there without this engine). No link is followed
// below the device folder or the restore location. A delete removes items from the device.
class QvornLocalDevice : public QvornRun {
public:
    QvornLocalDevice(const QvornArguments &arguments, QvornLineWriter &out, QvornLineWriter &err,
                     QvornLineWriter *errLog);

    int run();
    // The place on the device of a file backed up from `originalPath` (absolute).
    static QString devicePath(const QString &deviceFolder, const QString &originalPath);

private:
    enum class Outcome { Done, FileError, Fatal };
    struct Copy {
        QString from;       // absolute source path
        QString toFolder;   // trusted folder the destination lies below
        QString toRelative; // destination below that folder
        QString fname;      // name on the report line
        QString errorName;  // name on an error line
        QString deviceName; // the file's name on the device
        bool sourceOnDevice = false;
    };

    int backup(const QStringList &lines);
    int restore(const QStringList &lines);
    // The delete of a local device ("--delete-items"): each listed "/<folder>/<name>" below `place`
    // (the device folder or a folder on it) is removed, a folder with what it holds; no link is
    // followed. One {op="deleted", fname} line per item, then {tot_items_deleted}.
    int removeItems(const QString &place, const QStringList &lines);
    Outcome copyOne(const Copy &copy);
    Outcome copyFolder(const Copy &copy, const struct stat &st);
    int finish();
    void report(const Copy &copy, qint64 size, qint64 done, const QString &type, qint64 mtimeMs,
                const QString &md5, double rate);

    QvornLineWriter &mOut;
    QString mDevice; // the device folder, clean and absolute
    int mTemporaryCount = 0;
};
