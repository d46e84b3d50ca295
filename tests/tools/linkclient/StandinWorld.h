#pragma once

#include "tests/tools/linkclient/LinkClient.h"

#include <QFile>
#include <QProcess>
#include <QString>
#include <QStringList>
#include <QVariantMap>

#include <memory>

#include <sys/types.h>

// The stand-in service with one storage account and the engine with a configuration that keeps
// every file of the run in one folder, reached over the engine's local link as the windowed
// application reaches it. The demo and the end-to-end benchmark run on it.
class StandinWorld {
public:
    struct Options {
        QString folder; // receives everything of the world; emptied first
        QString binDir;
        QString user;
        QString password;
        QString computer; // this computer's folder in the account
        QVariantMap tableExtras; // further entries of the engine's configuration table
        // The account's settings in the profile's user defaults, as the application saves them.
        QVariantMap accountSettings{};
    };
    explicit StandinWorld(Options options);
    ~StandinWorld();
    StandinWorld(const StandinWorld &) = delete;
    StandinWorld &operator=(const StandinWorld &) = delete;

    // Empties the folder, starts the service, makes the account and writes the engine's table and
    // the account's files; the reason when a step fails.
    [[nodiscard]] QString prepare();
    // Starts the engine and signs the profile in over its link; the reason when it fails.
    [[nodiscard]] QString startEngine();
    void stopAll();

    // An operation request of the profile for the account.
    QVariantMap details(int type, int detailed, const QVariantMap &operationData) const;
    // The restore set as the windowed application leaves it: `folder` as the account holds it,
    // below this computer's folder.
    void writeRestoreSet(const QString &folder) const;
    void writeBackupSet(const QStringList &paths) const;

    QString folder() const { return mOptions.folder; }
    QString path(const QString &relative) const { return mOptions.folder + QLatin1Char('/') + relative; }
    QString home() const { return path(QStringLiteral("homes/") + mProfile); }
    // A value of the engine's table with its "%@" filled in; its folder is made.
    QString tableValue(const QString &key, const QStringList &arguments = {}) const;
    QString profile() const { return mProfile; }
    QString user() const { return mOptions.user; }
    QString password() const { return mOptions.password; }
    QString computer() const { return mOptions.computer; }
    quint16 servicePort() const { return mServicePort; }
    quint16 retryPort() const { return mRetryPort; }
    quint16 enginePort() const { return mEnginePort; }
    qint64 enginePid() const { return mEngine ? mEngine->processId() : 0; }
    qint64 servicePid() const { return mService ? mService->processId() : 0; }
    LinkClient &client() { return mClient; }

    static bool writeFile(const QString &path, const QByteArray &bytes, QFile::Permissions permissions = {});

private:
    QString startService();
    QString makeAccount();
    QString writeBundle();
    void writeAccountFiles();
    void giveHomeToProfile() const;

    Options mOptions;
    QString mProfile;
    uid_t mProfileUid = uid_t(-1); // another account than the running one plays the profile
    gid_t mProfileGid = gid_t(-1);
    quint16 mServicePort = 0;
    quint16 mRetryPort = 0; // the service's second port, where the engine's retried runs go
    quint16 mEnginePort = 0;
    QVariantMap mTable;
    std::unique_ptr<QProcess> mService;
    std::unique_ptr<QProcess> mEngine;
    LinkClient mClient;
};
