#pragma once

#include "tests/standins/StandinHarness.h"
#include "tests/support/TestBundle.h"

#include <QString>
#include <QStringList>

#include <functional>

namespace vorntest {

// Spins the event loop until the condition holds; false after a minute (a hung run).
bool waitFor(const std::function<bool()> &done);

// A stand-in world for the application's storage operations: the service with the account
// "alice" (password "pw"), the signed-in user pointed at it, and a backup of named files.
class VornWorld {
public:
    explicit VornWorld(int accountType = 0);
    ~VornWorld();

    bool ready() const { return mReady; }
    // Backs the files up under the remote folder /<name> (contents: their names); answers the
    // engine's exit status.
    int backup(const QStringList &names, const QString &contentSuffix = QString());
    // An executable script standing in for the engine: it prints the output lines and the error
    // lines (standard error), then exits with the status; `first` runs before (e.g. a wait).
    QString fakeEngine(const QStringList &outLines, const QStringList &errorLines, int exitStatus = 0,
                       const QString &first = QString());
    // The names of files left in the engine's secret folder.
    static QStringList secretFiles();

    StandinHarness h;
    TestBundle bundle{MainBundle::Application::Windowed};
    QString qvornutil;

private:
    bool mReady = false;
    int mScripts = 0;
};

} // namespace vorntest
