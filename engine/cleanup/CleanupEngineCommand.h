#pragma once

#include "engine/runner/QVRProcessLibController.h"

#include <QFile>
#include <QString>
#include <QStringList>

#include <memory>

// One run of the transfer engine for the cleanup of an account and profile (a delete run over a
// list, the search of a rebuild): the account's secrets go through owner-only files, the engine
// runs as the profile's user through the pipe runner, and the command waits for its end. The
// output, as it comes through the pipe, stays in a file of the root-owned run folder until the
// command goes, so a long listing is read line by line.
class CleanupEngineCommand : public QVRProcessLibController {
public:
    struct Options {
        QString user;
        QString profile;
        QString runName;       // the run folder's name
        QStringList options;   // between the common ones and the port and target
        QString targetModule;  // "home" or "zephane"
        QString targetPath;    // after "::<module>/"
        QStringList listLines; // written to "File_0" and named by "--files-from" when not empty
        bool withDeviceId = false;
    };
    struct Result {
        bool started = false;
        QString reason; // why nothing ran
        QString outputFile;
        QString error;
    };

    explicit CleanupEngineCommand(Options options);
    ~CleanupEngineCommand() override;
    CleanupEngineCommand(const CleanupEngineCommand &) = delete;
    CleanupEngineCommand &operator=(const CleanupEngineCommand &) = delete;

    const Result &run();

    // The runner hands the output on in whole lines as it comes: it is kept here.
    void updateProgress(const QString &text, QVRProcessLib *) override;
    void getError(const QString &text, QVRProcessLib *) override { mResult.error += text; }
    void processStartedOfEngine(QVRProcessLib *) override {}
    void processFinishedOfEngine(QVRProcessLib *) override {}

private:
    Options mOptions;
    Result mResult;
    QString mFolder;
    std::unique_ptr<QFile> mReceived;
};
