#include "engine/legacy/LegacyRsyncCommandLine.h"

#include "engine/operations/QuarvelBackupEngineArguments.h"

namespace {

QString port(const LegacyRsyncRun &run)
{
    return QStringLiteral("--port=%1").arg(run.ssl ? run.tunnelPort : run.directPort);
}

QString host(const LegacyRsyncRun &run)
{
    return run.ssl ? QStringLiteral("%1@localhost::zephane").arg(run.user)
                   : QStringLiteral("%1@%2::zephane").arg(run.user, run.serverIP);
}

QString destination(const LegacyRsyncRun &run)
{
    return run.destinationPath.isEmpty() ? QStringLiteral("/") : run.destinationPath;
}

QStringList common(const LegacyRsyncRun &run)
{
    return {port(run),
            QStringLiteral("--e=") + run.errorFile,
            QStringLiteral("--progress"),
            QStringLiteral("--block-size=30720"),
            QStringLiteral("--files-from=") + run.listFile,
            QStringLiteral("--chk-cancel=") + run.cancelFile};
}

} // namespace

QStringList LegacyRsyncCommandLine::firstRun(const LegacyRsyncRun &run)
{
    QStringList a{run.executable, QStringLiteral("--compress"), QStringLiteral("-v"), QStringLiteral("-t")};
    if (!run.restore) {
        a << QStringLiteral("--inplace") << QuarvelBackupEngineArguments::bandwidthLimitArgument(run.throttleFile)
          << QStringLiteral("--relative") << QStringLiteral("--timeout=900") << common(run) << QStringLiteral("/")
          << host(run) + destination(run);
        return a;
    }
    a << QStringLiteral("--timeout=900") << common(run) << host(run) + run.parentFolder + QLatin1Char('/')
      << run.restoreFolder;
    return a;
}

QStringList LegacyRsyncCommandLine::nextBatch(const LegacyRsyncRun &run)
{
    QStringList a{run.executable, QStringLiteral("--compress"), QStringLiteral("-v"), QStringLiteral("-t")};
    if (!run.restore) {
        const QString base = host(run) + QStringLiteral("//") + destination(run);
        const QString target = run.ssl ? base + QLatin1Char('/') : base;
        a << QStringLiteral("--inplace") << QStringLiteral("--relative")
          << QuarvelBackupEngineArguments::bandwidthLimitArgument(run.throttleFile) << QStringLiteral("--timeout=900")
          << common(run) << QStringLiteral("/") << target;
        return a;
    }
    a << QStringLiteral("--timeout=900") << common(run)
      << (run.ssl ? host(run) + run.parentFolder + QLatin1Char('/') : host(run) + run.parentFolder) << run.restoreFolder;
    return a;
}

QStringList LegacyRsyncCommandLine::sizeRun(const LegacyRsyncRun &run, int engine)
{
    const QString target = run.ssl ? QStringLiteral("%1@localhost::zephane/").arg(run.user) + destination(run)
                                   : host(run) + QLatin1Char('/') + destination(run);
    return {run.executable,
            QStringLiteral("-v"),
            QStringLiteral("-t"),
            engine == 1 ? QStringLiteral("-j") : QStringLiteral("-J"),
            QStringLiteral("--compress"),
            QStringLiteral("--inplace"),
            port(run),
            QStringLiteral("--timeout=90"),
            QStringLiteral("--block-size=30720"),
            QStringLiteral("--progress"),
            QStringLiteral("--relative"),
            QStringLiteral("--files-from=") + run.listFile,
            QStringLiteral("/"),
            target};
}

QProcessEnvironment LegacyRsyncCommandLine::environment(const QString &password, const QProcessEnvironment &base)
{
    QProcessEnvironment env = base;
    env.insert(QStringLiteral("SHELL"), QStringLiteral("/bin/sh"));
    env.insert(QStringLiteral("RSYNC_PASSWORD"), password);
    return env;
}
