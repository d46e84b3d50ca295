#pragma once

#include "tests/tools/linkclient/StandinWorld.h"

#include <QString>
#include <QTextStream>
#include <QVariantMap>

// The system's main job on one machine: the stand-in service with a demo account, the engine with
// a configuration that keeps every file of the run in one folder, a sample folder backed up over
// the local link and restored elsewhere, and the engine's progress printed as it comes.
class LinkDemo {
public:
    // `folder` receives everything of the run and is emptied first; `binDir` holds the executables.
    LinkDemo(QString folder, QString binDir);

    // 0 when the sample came back byte for byte.
    int run();
    // Sets up the service, the account and the engine and leaves them running; 0 when the
    // engine's link answers. Prints the engine's port file.
    int serve();

private:
    // The world up to its engine's link, the sample folder made; false (said why) when a step fails.
    bool startWorld();
    void makeSample();
    bool backUp();
    bool restore();
    bool compareRestored();
    // Sends one operation and prints its progress until it completes; answers its completion data.
    QVariantMap runOperation(const QString &title, const QVariantMap &request);

    StandinWorld mWorld;
    QString mSample;
    QString mRestored;
    QTextStream mOut;
};
