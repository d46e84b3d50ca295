#pragma once

#include "tests/tools/linkclient/StandinWorld.h"

#include <QString>
#include <QStringList>
#include <QVariantMap>

#include <optional>

// The stand-in service with one storage account and the engine with a configuration that keeps
// every file of the run in one folder, reached over the engine's local link as the windowed
// application reaches it.
class EngineWorld {
public:
    struct Options {
        QString folder; // receives everything of the world; emptied first
        QString binDir;
        QString pacingFile; // when set, the engine's pacing settings are read from it
        bool multipleUploads = false; // the account's "UploadMultipleFileChunksKey"
    };
    explicit EngineWorld(Options options);
    EngineWorld(const EngineWorld &) = delete;
    EngineWorld &operator=(const EngineWorld &) = delete;

    // Starts the service, makes the account and starts the engine; the reason when one fails.
    [[nodiscard]] QString start();
    // The folder a backed-up tree lives in: inside the profile's home.
    QString treeFolder(const QString &name) const;
    void setBackupSet(const QStringList &paths);

    struct Outcome {
        bool completed = false;
        int status = -1;
        double seconds = 0;
        QVariantMap stats;
    };
    Outcome backUp();
    // Restores `folder` (a backed-up folder) into `into`.
    Outcome restore(const QString &folder, const QString &into);

    // The lines of the engine's trace that tell of a pacing file it did not take (it then runs with
    // the given pauses), oldest first; empty when it took the file or none was set.
    QStringList pacingRefusals() const;
    // The pacing pauses the engine has taken since it started, as its trace gives them at the end of
    // each operation, in milliseconds; nullopt before any operation ended.
    std::optional<qint64> pacingPausesTaken() const;

    qint64 enginePid() const { return mWorld.enginePid(); }
    qint64 servicePid() const { return mWorld.servicePid(); }

private:
    Outcome runOperation(const QVariantMap &request);

    StandinWorld mWorld;
};
