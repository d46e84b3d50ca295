#pragma once

#include "engine/runner/QuarvelCoreOperationProcessLib.h"
#include "engine/runner/QuarvelCoreOperationProcessLibProtocol.h"

#include <QMap>
#include <QString>
#include <QStringList>

#include <chrono>
#include <functional>

// One short run of the transfer engine to its end, as the profile's user, with the output and
// error files its "--o=" and "--e=" arguments name: the runner hands their text over as it grows
// and removes them at the end. For the index searches, checksum checks and link runs of the dedup
// flows.
class QuarvelEngineOneShotRun : public QuarvelCoreOperationProcessLibProtocol {
public:
    explicit QuarvelEngineOneShotRun(const QString &profile);

    // `arguments` begin with the executable; `environment` adds to the child's minimal one. Answers
    // the run's own failure (no start, a signal); empty when it ran to its end.
    QString run(const QStringList &arguments, const QString &output, const QString &error,
                const QMap<QString, QString> &environment = {});

    void taskDidReceiveData(const QString &text, QuarvelCoreOperationProcessLib *) override { output += text; }
    void taskDidReceiveError(const QString &text, QuarvelCoreOperationProcessLib *) override { errors += text; }
    void taskDidFinishedForEngine(QuarvelCoreOperationProcessLib *) override {}
    bool taskCancelledDuringExecution() override { return false; }
    // The run a user waits on hears of a silent engine as the engine pool's runs do.
    void setQuietNotice(std::function<void(std::chrono::seconds)> notice) { mQuietNotice = std::move(notice); }
    void taskHasBeenQuiet(std::chrono::seconds quiet) override
    {
        if (mQuietNotice)
            mQuietNotice(quiet);
    }

    QString output;
    QString errors;

private:
    QuarvelCoreOperationProcessLib mRunner;
    std::function<void(std::chrono::seconds)> mQuietNotice;
};
