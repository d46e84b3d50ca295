#pragma once

#include "tests/engine/operations/OperationsTestSupport.h"

#include "engine/operations/QuarvelOperationProcessesFilesCreatorProtocol.h"

class QuarvelCoreOperationManagerProtocols;
class QuarvelEnumerateBackupManager;

#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>
#include <QVariantMap>

#include <memory>
#include <mutex>

// The manager's side of a list creator, recorded.
class ListRecorder : public QuarvelOperationProcessesFilesCreatorProtocol {
public:
    struct List {
        qint64 index;
        QString name;
        quint64 files;
        quint64 bytes;
    };
    void didCreateFileWithIndex(qint64 index, const QVariantMap &statistics,
                                const QString &fileName) override;
    void didCompleteFileListCreationWithDetails(const QVariantMap &details) override;
    void didFailToWriteRunFile(const QString &) override {}
    void encounteredLessThan3MBForQuarvelWifiDevice() override;
    void updateOperationExtraDataWithKey(const QString &key) override;

    QList<List> lists() const;
    QStringList keys() const;
    int completions() const;
    int smallFileCalls() const;

private:
    mutable std::mutex mLock;
    QList<List> mLists;
    QStringList mKeys;
    int mCompletions = 0;
    int mSmallFileCalls = 0;
};

// Writes a file of the size (holes for large ones), making its folders.
void makeFile(const QString &path, qint64 size = 0, const QByteArray &content = {});
// The lines of a list file (none for an empty file).
QStringList listLines(const QString &path);

// The drive "/media/Backup Drive" mounted, checked writable by the windowed application and chosen
// as the profile's destination, the profile's local set and no pauses in the walk; the drive's
// folder, or empty when a file of that could not be written.
QString prepareLocalBackupDrive(OperationWorld &w, const QStringList &set);
// A local backup of the profile's local set as the application asks for one, reporting to the
// controller; the caller starts it.
std::shared_ptr<QuarvelEnumerateBackupManager> localBackupManager(OperationWorld &w,
                                                                  QuarvelCoreOperationManagerProtocols &controller);
// A file's bytes, "<missing>" when it cannot be read.
QByteArray bytesOf(const QString &path);
// The files a local listing database holds as "/<computer><path>", sorted; none while it cannot be read.
QStringList listedFiles(const QString &db);
