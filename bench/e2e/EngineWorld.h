#pragma once

#include "LinkClient.h"

#include <QProcess>
#include <QString>
#include <QVariantMap>

#include <memory>

// The stand-in service with one storage account and the engine with a configuration that keeps
// every file of the run in one folder, reached over the engine's local link as the windowed
// application reaches it.
class EngineWorld {
public:
    struct Options {
        QString folder; // receives everything of the world; emptied first
        QString binDir;
        QString pacingFile; // when set, the engine's pacing settings are read from it
    };
    explicit EngineWorld(Options options);
    ~EngineWorld();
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

    qint64 enginePid() const { return mEngine ? mEngine->processId() : 0; }
    qint64 servicePid() const { return mService ? mService->processId() : 0; }

private:
    bool startService();
    bool makeAccount();
    bool writeBundle();
    void writeAccountFiles();
    bool startEngine();
    QVariantMap details(int type, int detailed, const QVariantMap &operationData) const;
    Outcome runOperation(const QVariantMap &request);
    void stopAll();

    QString path(const QString &relative) const { return mOptions.folder + QLatin1Char('/') + relative; }
    QString home() const { return path(QStringLiteral("homes/") + mProfile); }
    QString tableValue(const QString &key, const QStringList &arguments = {}) const;

    Options mOptions;
    QString mProfile;
    QString mUser = QStringLiteral("bench");
    QString mPassword = QStringLiteral("bench-password");
    quint16 mServicePort = 0;
    QVariantMap mTable;
    std::unique_ptr<QProcess> mService;
    std::unique_ptr<QProcess> mEngine;
    LinkClient mClient;
    QString mError;
};
