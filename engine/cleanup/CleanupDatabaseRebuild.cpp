#include "engine/cleanup/CleanupDatabaseRebuild.h"

#include "engine/cleanup/CleanupEngineCommand.h"
#include "engine/database/DataBaseController.h"
#include "engine/database/DatabaseFiles.h"
#include "engine/foundation/UserDS.h"
#include "common/logging/ZPBackupProgressLogger.h"
#include "common/utility/VornFileListHandler.h"
#include "common/utility/ZPSYNCParser.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTextStream>

namespace {
void daemonTrace(const QString &text)
{
    ZPBackupProgressLogger::progressLogger()->logDaemonTrace(text, true);
}

bool moveDatabase(const QString &from, const QString &to)
{
    QFile::remove(to + QStringLiteral("-wal"));
    QFile::remove(to + QStringLiteral("-shm"));
    const bool moved = QFile::rename(from, to);
    if (moved)
        for (const char *side : {"-wal", "-shm"})
            QFile::rename(from + QLatin1String(side), to + QLatin1String(side));
    return moved;
}

void removeDatabase(const QString &path)
{
    for (const char *side : {"", "-wal", "-shm", "-journal"})
        QFile::remove(path + QLatin1String(side));
}
} // namespace

CleanupDatabaseRebuild::CleanupDatabaseRebuild(const QVariantMap &details, Completion completion)
    : mProfile(details.value(QStringLiteral("ProfileName")).toString()),
      mUser(details.value(QStringLiteral("UserName")).toString()),
      mDedup(details.value(QStringLiteral("isDedup")).toBool()), mCompletion(std::move(completion))
{
    if (!mDedup)
        mMpcName = details.value(QStringLiteral("MPCName")).toString();
}

CleanupDatabaseRebuild::~CleanupDatabaseRebuild()
{
    if (mThread.joinable()) {
        if (mThread.get_id() == std::this_thread::get_id())
            mThread.detach();
        else
            mThread.join();
    }
}

void CleanupDatabaseRebuild::InitializeArchiveCleanupDBRecreation()
{
    // The search of a whole account is long work: it never holds the main thread. The thread keeps
    // the rebuild alive until it has reported.
    auto self = shared_from_this();
    mThread = std::thread([self] { self->run(); });
}

QString CleanupDatabaseRebuild::setAsidePath(const QString &path)
{
    const QFileInfo info(path);
    const QString base = info.path() + QLatin1Char('/') + info.completeBaseName();
    QString candidate = base + QStringLiteral("_old.zp");
    for (qint64 n = 1; QFileInfo::exists(candidate); ++n)
        candidate = base + QStringLiteral("_old_%1.zp").arg(n);
    return candidate;
}

QString CleanupDatabaseRebuild::GetFolderPathToBeInserted(const QString &path, bool dedup)
{
    if (dedup)
        return path;
    const QStringList parts = path.split(QLatin1Char('/'), Qt::SkipEmptyParts);
    // A name with nothing below the computer's folder is no file of this computer.
    if (parts.size() < 2)
        return {};
    return QLatin1Char('/') + parts.mid(1).join(QLatin1Char('/'));
}

bool CleanupDatabaseRebuild::run()
{
    daemonTrace(QStringLiteral("initialising Archive cleanup DB Recreation for user %1 for profile %2")
                    .arg(mUser, mProfile));
    bool success = false;
    const auto database = mUser.contains(QLatin1Char('/'))
                              ? nullptr
                              : UserDS::userDsObject()->dbControllerForUser(mUser, mProfile);
    const QString path = database ? database->cleanupDBPath() : QString();
    if (!database || path.isEmpty() ||
        (!mDedup && (mMpcName.isEmpty() || mMpcName.contains(QLatin1Char('/'))))) {
        daemonTrace(QStringLiteral("Got error for search while recreating Archive cleanup DB = %1")
                        .arg(QStringLiteral("no cleanup database or computer name")));
    } else {
        database->closeCleanupDB();
        const QString aside = setAsidePath(path);
        // The database lies in the profile's folders: moved with that user's rights.
        const auto asUser = [&](const std::function<bool()> &work) {
            return DatabaseFiles::runForPath(path, QString(), mProfile, work);
        };
        const bool setAside = !QFileInfo::exists(path) || asUser([&] { return moveDatabase(path, aside); });
        database->recreateCleanupDB();

        CleanupEngineCommand::Options options;
        options.user = mUser;
        options.profile = mProfile;
        options.runName = QStringLiteral("RecreateDB");
        options.options = {QStringLiteral("--xml-output"),   QStringLiteral("--encode"),
                           QStringLiteral("--add-progress"), QStringLiteral("--search"),
                           QStringLiteral("--file"),         QStringLiteral("--case")};
        options.withDeviceId = mDedup;
        options.targetModule = QStringLiteral("home");
        options.targetPath = mDedup ? QStringLiteral("//") : mMpcName + QLatin1Char('/');
        CleanupEngineCommand command(options);
        const CleanupEngineCommand::Result &result = command.run();
        QString error = result.error.trimmed();
        if (!result.started)
            error = result.reason;
        if (error.isEmpty()) {
            QFile file(result.outputFile);
            if (file.open(QIODevice::ReadOnly)) {
                QTextStream stream(&file);
                QStringList batch;
                VornFileListHandler record;
                QString line;
                while (stream.readLineInto(&line)) {
                    if (line.isEmpty() || ZPSYNCParser::ParseLineStr(line, &record, 1) != 0 ||
                        record.fileName().isEmpty())
                        continue;
                    const QString stored = GetFolderPathToBeInserted(record.fileName(), mDedup);
                    if (stored.isEmpty())
                        continue;
                    batch << stored;
                    if (batch.size() == 5000) {
                        database->updateCleanupTableWithFilePaths(batch, mProfile, QStringLiteral("Online"));
                        batch.clear();
                    }
                }
                if (!batch.isEmpty())
                    database->updateCleanupTableWithFilePaths(batch, mProfile, QStringLiteral("Online"));
                success = true;
            } else {
                error = QStringLiteral("the search's output could not be read");
            }
        }
        if (!success) {
            daemonTrace(
                QStringLiteral("Got error for search while recreating Archive cleanup DB = %1").arg(error));
            // The old database comes back: a failed rebuild loses nothing.
            database->closeCleanupDB();
            asUser([&] {
                removeDatabase(path);
                return setAside && QFileInfo::exists(aside) && moveDatabase(aside, path);
            });
            database->recreateCleanupDB();
        }
    }
    if (mCompletion)
        mCompletion(success);
    return success;
}
