#include "bench/e2e/EngineWorld.h"

#include <QElapsedTimer>
#include <QFile>
#include <QThread>

namespace {

const QString kComputer = QStringLiteral("BenchMachine");
// An operation of the largest tree still ends well within this.
constexpr int kOperationTimeoutMs = 3 * 60 * 60 * 1000;

StandinWorld::Options worldOptions(const EngineWorld::Options &options)
{
    StandinWorld::Options world{options.folder, options.binDir, QStringLiteral("bench"),
                                QStringLiteral("bench-password"), kComputer, {}};
    if (!options.pacingFile.isEmpty())
        world.tableExtras.insert(QStringLiteral("EnginePacingFilePath"), options.pacingFile);
    if (options.multipleUploads)
        world.accountSettings.insert(QStringLiteral("UploadMultipleFileChunksKey"), true);
    return world;
}

} // namespace

EngineWorld::EngineWorld(Options options) : mWorld(worldOptions(options))
{
}

QString EngineWorld::start()
{
    if (const QString error = mWorld.prepare(); !error.isEmpty())
        return error;
    return mWorld.startEngine();
}

QString EngineWorld::treeFolder(const QString &name) const
{
    return mWorld.home() + QStringLiteral("/Documents/") + name;
}

void EngineWorld::setBackupSet(const QStringList &paths)
{
    mWorld.writeBackupSet(paths);
}

EngineWorld::Outcome EngineWorld::runOperation(const QVariantMap &request)
{
    Outcome outcome;
    QElapsedTimer clock;
    clock.start();
    if (!mWorld.client().send(QStringLiteral("clientCoreOperation"), request))
        return outcome;
    QVariantMap completion;
    outcome.completed = mWorld.client().waitFor(
        [&](const QVariantMap &frame) {
            const std::optional<QVariantMap> done = LinkClient::completionOf(frame);
            if (done)
                completion = *done;
            return done.has_value();
        },
        kOperationTimeoutMs);
    outcome.seconds = double(clock.nsecsElapsed()) / 1e9;
    outcome.status = completion.value(QStringLiteral("completionStatus"), -1).toInt();
    outcome.stats = completion.value(QStringLiteral("statsData")).toMap();
    // The engine lets the operation's slot go just after its completion message: the next request
    // would otherwise find it still taken.
    QThread::msleep(1500);
    return outcome;
}

EngineWorld::Outcome EngineWorld::backUp()
{
    return runOperation(mWorld.details(0, 0, {}));
}

EngineWorld::Outcome EngineWorld::restore(const QString &folder, const QString &into)
{
    mWorld.writeRestoreSet(folder);
    return runOperation(mWorld.details(2, 2, {{QStringLiteral("restoreLocation"), into}}));
}

std::optional<qint64> EngineWorld::pacingPausesTaken() const
{
    QFile trace(mWorld.tableValue(QStringLiteral("DaemonTraceFilePath")));
    if (!trace.open(QIODevice::ReadOnly))
        return std::nullopt;
    static const QByteArray kMark("Pacing pauses taken: ");
    std::optional<qint64> taken;
    for (const QByteArray &line : trace.readAll().split('\n')) {
        const qsizetype at = line.indexOf(kMark);
        if (at < 0)
            continue;
        const QByteArray rest = line.mid(at + kMark.size());
        bool ok = false;
        const qint64 ms = rest.left(rest.indexOf(' ')).toLongLong(&ok);
        if (ok)
            taken = ms;
    }
    return taken;
}

QStringList EngineWorld::pacingRefusals() const
{
    QFile trace(mWorld.tableValue(QStringLiteral("DaemonTraceFilePath")));
    if (!trace.open(QIODevice::ReadOnly))
        return {};
    QStringList refusals;
    for (const QByteArray &line : trace.readAll().split('\n'))
        if (line.contains("Engine pacing file"))
            refusals.append(QString::fromUtf8(line).trimmed());
    return refusals;
}
