#include "engine/listing/LocalReIndexRuns.h"

#include "common/database/LocalQVDatabaseWrapper.h"
#include "common/logging/ZPBackupProgressLogger.h"
#include "common/logging/ZPLoggerSupport.h"
#include "common/platform/ChildProcessSpawner.h"
#include "common/platform/FileModes.h"
#include "common/platform/SystemLocations.h"
#include "common/platform/ZPLocalizedString.h"
#include "common/runner/QVCommandExcecuter.h"
#include "common/utility/ZPUtilityBase.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTimer>

#include <sys/wait.h>
#include <unistd.h>

namespace {

void trace(const QString &message)
{
    ZPBackupProgressLogger::progressLogger()->logDaemonTrace(message, false);
}

// A name that stays one folder below its parent.
bool isFolderName(const QString &name)
{
    return !name.isEmpty() && !name.contains(QLatin1Char('/')) && !name.contains(QChar(0)) &&
           name != QLatin1String(".") && name != QLatin1String("..");
}

int writableByCaller(void *context)
{
    return ::access(static_cast<const char *>(context), W_OK | X_OK) == 0 ? 0 : 1;
}

bool profileMayWriteFolder(const QString &profile, const QString &folder)
{
    const Result<ChildUser> user = ChildUser::forName(profile);
    if (!user)
        return false;
    QByteArray path = QFile::encodeName(folder);
    const Result<int> answer = ChildProcessSpawner::runAs(user.value(), &writableByCaller, path.data());
    return answer && answer.value() == 0;
}

// The transfer engine in the background as the profile's user; its output and, for a run that
// failed, its error text are handed on when it has ended.
class ProfileEngineRun : public QVCommandDelegate {
public:
    bool start(const QString &profile, const QStringList &arguments,
               const DatabaseInitializerController::RunCallbacks &callbacks)
    {
        const Result<ChildUser> user = ChildUser::forName(profile);
        if (!user)
            return false;
        mCallbacks = callbacks;
        mExecuter.setRunAs(user.value());
        mExecuter.setEnvironment({{QStringLiteral("HOME"), SystemLocations::homeDirectoryForProfile(profile)},
                                  {QStringLiteral("PATH"), QStringLiteral("/usr/bin:/bin")}});
        mExecuter.setCommandString(arguments.value(0));
        mExecuter.setCommandArguments(arguments.mid(1));
        mExecuter.setDelegate(this);
        mExecuter.performAsynchronousExecutionFor(0, QString());
        return true;
    }
    void stop()
    {
        mExecuter.stopProcess();
        mCallbacks = {};
    }
    void vornTaskFinished(QVCommandExcecuter &runner) override
    {
        const DatabaseInitializerController::RunCallbacks callbacks = std::exchange(mCallbacks, {});
        const int status = runner.lastWaitStatus();
        const int exit = status < 0 ? 255 : WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
        if (callbacks.output && !runner.outStr().isEmpty())
            callbacks.output(runner.outStr());
        // Warnings of a run that ended well are no failure.
        const QString error = runner.errorStr().isEmpty() ? runner.launchError() : runner.errorStr();
        if (exit != 0 && callbacks.error && !error.isEmpty())
            callbacks.error(error.trimmed());
        if (callbacks.finished)
            callbacks.finished(exit);
    }

private:
    QVCommandExcecuter mExecuter;
    DatabaseInitializerController::RunCallbacks mCallbacks;
};

} // namespace

struct LocalReIndexRuns::Run {
    std::shared_ptr<DatabaseInitializerController> controller;
    std::shared_ptr<ProfileEngineRun> engine;
    Report report;
    QVariantMap details;
    QString error;
    bool ended = false;
};

LocalReIndexRuns::LocalReIndexRuns(Services services) : mServices(std::move(services))
{
    if (!mServices.profileMayWrite)
        mServices.profileMayWrite = &profileMayWriteFolder;
}

LocalReIndexRuns::~LocalReIndexRuns()
{
    for (const QString &profile : mRuns.keys())
        stop(profile);
}

bool LocalReIndexRuns::start(const Request &request, Report report)
{
    const QVariantMap details{{QStringLiteral("UserName"), request.account},
                              {QStringLiteral("Profile"), request.profile}};
    const auto refuse = [&](const QString &why) {
        trace(QStringLiteral("Re-index for %1 in profile %2 refused: %3").arg(request.account, request.profile, why));
        QVariantMap failed = details;
        failed.insert(QStringLiteral("Error"), why);
        if (report)
            report(Event::Failed, failed);
        return false;
    };
    if (request.profile.isEmpty())
        return refuse(QStringLiteral("the profile is not the sender's"));
    if (!isFolderName(request.account))
        return refuse(QStringLiteral("the message names no account"));
    if (mRuns.contains(request.profile))
        return refuse(QStringLiteral("a re-index is already running"));
    const bool dedup = mServices.isDedup && mServices.isDedup(request.account);
    if (dedup && !isFolderName(request.deviceId))
        return refuse(QStringLiteral("the message names no device"));
    const QString drive = mServices.drive ? QDir::cleanPath(mServices.drive(request.profile, request.account)) : QString();
    if (drive.isEmpty() || drive == QLatin1String(".") || !FileModes::isRealFolder(drive))
        return refuse(QStringLiteral("the local restore device is not available"));

    DatabaseInitializerController::Options options;
    options.account = request.account;
    options.profile = request.profile;
    options.destinationDrive = QStringLiteral("%1/%2Local/%3")
                                   .arg(drive, ZPUtilityBase::applicationName(), request.account);
    options.databaseFolder = QDir::cleanPath(
        ZPLoggerSupport::stringWithFormat(ZPLocalizedString(QStringLiteral("LDBLocalFolder")), {drive, request.account}));
    if (dedup) {
        options.destinationDrive += QLatin1Char('/') + request.deviceId;
        options.serverRoot = request.deviceId;
    }
    options.executorPath = mServices.executor.isEmpty() ? ZPLocalizedString(QStringLiteral("ExecuterPathVorn"))
                                                        : mServices.executor;
    if (!FileModes::isRealFolder(options.destinationDrive))
        return refuse(QStringLiteral("the device holds no backup of the account"));
    // The new listing is written by the engine: only where the profile's user could write it.
    const QString listing = dedup ? options.databaseFolder + QLatin1Char('/') + request.deviceId
                                  : options.databaseFolder;
    const QString checked = QFileInfo(listing).isDir() ? listing : options.databaseFolder;
    if (!QFileInfo(checked).isDir() || !mServices.profileMayWrite(request.profile, checked))
        return refuse(QStringLiteral("the device's listing folder is not the profile's to write"));

    auto run = std::make_shared<Run>();
    run->report = std::move(report);
    run->details = details;
    run->details.insert(QStringLiteral("DBPath"), LocalQVDatabaseWrapper::databasePath(listing, request.account));
    const QString profile = request.profile;
    const std::weak_ptr<Run> weak = run;
    DatabaseInitializerController::Delegate delegate;
    delegate.didStart = [weak] {
        if (const auto held = weak.lock(); held && held->report) {
            QVariantMap started = held->details;
            started.remove(QStringLiteral("DBPath"));
            held->report(Event::Started, started);
        }
    };
    delegate.didFinish = [this, weak, profile] {
        if (const auto held = weak.lock())
            end(profile, held, held->error.isEmpty() ? Event::Finished : Event::Failed);
    };
    delegate.didFail = [this, weak, profile](const QString &error) {
        const auto held = weak.lock();
        if (!held)
            return;
        if (held->error.isEmpty())
            held->error = error.isEmpty() ? QStringLiteral("the re-index failed") : error;
        // A run that never started or was stopped has no finish to wait for.
        if (!held->controller || !held->controller->isRunning())
            end(profile, held, Event::Failed);
    };
    DatabaseInitializerController::Runner runner;
    DatabaseInitializerController::Stopper stopper;
    if (mServices.runner) {
        runner = mServices.runner(profile, &stopper);
    } else {
        run->engine = std::make_shared<ProfileEngineRun>();
        const std::weak_ptr<ProfileEngineRun> engine = run->engine;
        runner = [engine, profile](const QStringList &arguments,
                                   const DatabaseInitializerController::RunCallbacks &callbacks) {
            const auto held = engine.lock();
            return held && held->start(profile, arguments, callbacks);
        };
        stopper = [engine] {
            if (const auto held = engine.lock())
                held->stop();
        };
    }
    run->controller = DatabaseInitializerController::create(options, std::move(delegate), std::move(runner),
                                                            std::move(stopper));
    mRuns.insert(profile, run);
    trace(QStringLiteral("Re-index of %1 for profile %2 on %3").arg(request.account, profile, drive));
    // The controller is marked running only once the runner has taken the run: a failure before
    // that is reported by didFail above.
    return run->controller->startIndexing() && !run->ended;
}

bool LocalReIndexRuns::stop(const QString &profile)
{
    const std::shared_ptr<Run> run = mRuns.value(profile);
    if (!run)
        return false;
    if (run->controller)
        run->controller->stopIndexing();
    // A controller that reported nothing still ends the run.
    end(profile, run, Event::Failed);
    return true;
}

void LocalReIndexRuns::end(const QString &profile, const std::shared_ptr<Run> &run, Event event)
{
    if (run->ended)
        return;
    run->ended = true;
    if (mRuns.value(profile) == run)
        mRuns.remove(profile);
    QVariantMap details = run->details;
    if (event == Event::Failed) {
        details.remove(QStringLiteral("DBPath"));
        details.insert(QStringLiteral("Error"), run->error.isEmpty() ? QStringLiteral("stop re-Indexing") : run->error);
    } else {
        mFinished.insert(profile + QLatin1Char('\n') + details.value(QStringLiteral("UserName")).toString(),
                         details.value(QStringLiteral("DBPath")).toString());
    }
    trace(QStringLiteral("Re-index for %1 in profile %2 %3")
              .arg(details.value(QStringLiteral("UserName")).toString(), profile,
                   event == Event::Finished ? QStringLiteral("finished")
                                            : QStringLiteral("failed: %1").arg(details.value(QStringLiteral("Error")).toString())));
    if (run->report)
        run->report(event, details);
    // The engine run may be the caller of this end: it goes once the call has returned.
    std::shared_ptr<ProfileEngineRun> engine = std::move(run->engine);
    if (engine)
        QTimer::singleShot(0, QCoreApplication::instance(), [engine] {});
}
