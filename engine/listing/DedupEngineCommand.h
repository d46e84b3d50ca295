#pragma once

#include "engine/runner/QuarvelCoreOperationProcessLibProtocol.h"

#include <QString>
#include <QStringList>

// One short run of the dedup transfer engine for an account and profile (an index check, say):
// the account's secrets go through owner-only files, the engine runs as the profile's user in a
// root-owned run folder, and the whole output and error texts come back.
class DedupEngineCommand : public QuarvelCoreOperationProcessLibProtocol {
public:
    struct Result {
        bool started = false;
        QString reason; // why nothing ran
        QString output;
        QString error;
    };

    // `options` stand between the common ones and the target; the output and error files, the
    // device id, the secrets, the proxy, the port and the target are added here.
    static Result run(const QString &user, const QString &profile, const QString &runName,
                      const QStringList &options, const QString &proxyArgument);

    void taskDidReceiveData(const QString &text, QuarvelCoreOperationProcessLib *) override { mOutput += text; }
    void taskDidReceiveError(const QString &text, QuarvelCoreOperationProcessLib *) override { mError += text; }
    void taskDidFinishedForEngine(QuarvelCoreOperationProcessLib *) override {}
    bool taskCancelledDuringExecution() override { return false; }

private:
    QString mOutput;
    QString mError;
};
