#include "engine/runner/QuarvelEngineOneShotRun.h"

#include "engine/runner/EnginePacing.h"

QuarvelEngineOneShotRun::QuarvelEngineOneShotRun(const QString &profile) : mRunner(this)
{
    mRunner.setProfile(profile);
    QuarvelEngineTimings timings;
    timings.completionPause = std::chrono::milliseconds(0);
    // The notice after the same silence as the pool's runs (the pacing file may shorten it).
    timings.quietNotice = timings.paced(EnginePacing::load()).quietNotice;
    mRunner.setTimings(timings);
}

QString QuarvelEngineOneShotRun::run(const QStringList &arguments, const QString &outputFile, const QString &errorFile,
                                     const QMap<QString, QString> &environment)
{
    mRunner.setArguments(arguments);
    mRunner.setOutDataFilePath(outputFile);
    mRunner.setErrorDataFilePath(errorFile);
    QMap<QString, QString> childEnvironment{{QStringLiteral("PATH"), QStringLiteral("/usr/bin:/bin")},
                                            {QStringLiteral("LANG"), QStringLiteral("C.UTF-8")}};
    childEnvironment.insert(environment);
    mRunner.setEnvironment(childEnvironment);
    mRunner.startProcess();
    if (mRunner.lastTerminationStatus() < 0)
        return QStringLiteral("the transfer engine %1 could not be started").arg(arguments.value(0));
    if (mRunner.lastRunWasSignalled())
        return QStringLiteral("the transfer engine ended by signal %1").arg(mRunner.lastTerminationStatus());
    return {};
}
