#pragma once

#include "LinkClient.h"

#include <QProcess>
#include <QString>
#include <QStringList>
#include <QTextStream>
#include <QVariantMap>

#include <memory>

// The system's main job on one machine: the stand-in service with a demo account, the engine with
// a configuration that keeps every file of the run in one folder, a sample folder backed up over
// the local link and restored elsewhere, and the engine's progress printed as it comes.
class LinkDemo {
public:
    // `folder` receives everything of the run and is emptied first; `binDir` holds the executables.
    LinkDemo(QString folder, QString binDir);
    ~LinkDemo();

    // 0 when the sample came back byte for byte.
    int run();
    // Sets up the service, the account and the engine and leaves them running; 0 when the
    // engine's link answers. Prints the engine's port file.
    int serve();

private:
    bool startService();
    bool makeAccount();
    bool writeBundle();
    void writeAccountFiles();
    void makeSample();
    bool startEngine();
    bool backUp();
    bool restore();
    bool compareRestored();
    QVariantMap details(int type, int detailed, const QVariantMap &operationData) const;
    // Sends one operation and prints its progress until it completes; answers its completion data.
    QVariantMap runOperation(const QString &title, const QVariantMap &request);
    void stopAll();

    QString path(const QString &relative) const { return mFolder + QLatin1Char('/') + relative; }
    QString home() const { return path(QStringLiteral("homes/") + mProfile); }
    QString relocated(const QString &absolute) const { return path(QStringLiteral("root")) + absolute; }
    // Where the account keeps the sample: below this computer's folder.
    QString remoteSample() const;
    QString tableValue(const QString &key, const QStringList &arguments = {}) const;

    QString mFolder;
    QString mBinDir;
    QString mProfile;
    QString mUser = QStringLiteral("demo");
    QString mPassword = QStringLiteral("demo-password");
    quint16 mServicePort = 0;
    QVariantMap mTable;
    std::unique_ptr<QProcess> mService;
    std::unique_ptr<QProcess> mEngine;
    LinkClient mClient;
    QString mSample;
    QString mRestored;
    QTextStream mOut;
};
