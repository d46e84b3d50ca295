// Journal rows merged per second into a drive's listing: a journal of 100,000 new files merged
// into a listing of 1,000,000 files (ancestor folders, look-ups, the row insert, one transaction)
// against a bare prepared-insert loop writing the same folder and file rows into a copy of the same
// listing, both keyed. Run by hand: build/bench/engine_listing_bench.
#include "common/database/QBDatabase.h"
#include "common/database/LocalListingTables.h"
#include "common/database/LocalQVDatabaseWrapper.h"
#include "common/platform/MainBundle.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>
#include <sqlite3.h>

namespace {

constexpr int kListed = 1000000;
constexpr int kJournal = 100000;
constexpr int kFilesPerFolder = 100;

QTemporaryDir &workDir()
{
    static QTemporaryDir dir;
    return dir;
}

QString folderOf(int file, const char *top)
{
    return QStringLiteral("/%1/d%2/e%3")
        .arg(QLatin1String(top))
        .arg(file / (kFilesPerFolder * 100))
        .arg(file / kFilesPerFolder);
}

// Bare rows: the folders and files given, in one transaction of prepared statements.
void bareInsert(QBDatabase &db, int count, const char *top)
{
    sqlite3 *handle = db.sqliteHandle();
    sqlite3_exec(handle, "BEGIN", nullptr, nullptr, nullptr);
    sqlite3_stmt *folder = nullptr;
    sqlite3_stmt *file = nullptr;
    sqlite3_prepare_v2(
        handle,
        "INSERT OR IGNORE INTO zpfolder (NAME, FILE_LMD, FILE_SIZE, LEVEL_NO) VALUES (?, '', 1024, 0)", -1,
        &folder, nullptr);
    sqlite3_prepare_v2(
        handle,
        "INSERT INTO zpfile (DIRID, NAME, FILE_LMD, FILE_SIZE, FILE_OR_FOLDER, BKSET_LMD, SYNC_DATE, "
        "BACKUP_STATUS, BKSET_NAME, HASH_VALUE, THUMB, FOLDER_ID, MPC, ENC_NAME) VALUES (?, ?, "
        "'01/02/2026 10:00:00', ?, 1, 'NA', 'NA', 1, 'Default Backupset', 1234566, 0, 'F', 'Mac', ?)",
        -1, &file, nullptr);
    qint64 dirId = 0;
    QString current;
    for (int i = 0; i < count; ++i) {
        const QString name = folderOf(i, top);
        if (name != current) {
            current = name;
            // The folder and its two parents, as a merge adds them.
            for (QString f = name; f != QLatin1String("/"); f = LocalListingTables::parentOf(f)) {
                const QByteArray stored = LocalListingTables::folderName(f).toUtf8();
                sqlite3_bind_text(folder, 1, stored.constData(), -1, SQLITE_TRANSIENT);
                sqlite3_step(folder);
                sqlite3_reset(folder);
            }
            dirId = sqlite3_last_insert_rowid(handle);
        }
        const QByteArray fileName = QStringLiteral("'file%1.dat'").arg(i).toUtf8();
        const QByteArray enc = QStringLiteral("enc%1").arg(i).toUtf8();
        sqlite3_bind_int64(file, 1, dirId);
        sqlite3_bind_text(file, 2, fileName.constData(), -1, SQLITE_TRANSIENT);
        sqlite3_bind_int64(file, 3, 1000 + i);
        sqlite3_bind_text(file, 4, enc.constData(), -1, SQLITE_TRANSIENT);
        sqlite3_step(file);
        sqlite3_reset(file);
    }
    sqlite3_finalize(folder);
    sqlite3_finalize(file);
    sqlite3_exec(handle, "COMMIT", nullptr, nullptr, nullptr);
}

// The listing of a million files, made once and copied for each run.
QString listing()
{
    static QString path;
    if (!path.isEmpty())
        return path;
    const QString folder = workDir().path() + QStringLiteral("/base");
    LocalQVDatabaseWrapper wrapper;
    wrapper.setIsDedupServer(false);
    wrapper.initializeDatabaseAtPath(folder, QString(), true);
    path = LocalQVDatabaseWrapper::databasePath(folder, QString());
    QBDatabase db(path);
    db.open();
    bareInsert(db, kListed, "listed");
    db.close();
    return path;
}

QString freshCopy(const QString &name)
{
    const QString folder = workDir().path() + QLatin1Char('/') + name;
    QDir(folder).removeRecursively();
    QDir().mkpath(folder);
    const QString copy = folder + QStringLiteral("/.zpenc");
    QFile::copy(listing(), copy);
    return folder;
}

void BM_ListingJournalMerge(benchmark::State &state)
{
    for (auto _ : state) {
        state.PauseTiming();
        const QString folder = freshCopy(QStringLiteral("merge"));
        LocalQVDatabaseWrapper writer;
        writer.initializeDatabaseAtPath(folder, QString(), false);
        for (int i = 0; i < kJournal; ++i)
            writer.insertRecord({folderOf(i, "journal") + QStringLiteral("/file%1.dat").arg(i),
                                 QStringLiteral("01/02/2026 10:00:00"), qint64(1000 + i),
                                 QStringLiteral("NA"), QStringLiteral("NA"), 0, QStringLiteral("NA"),
                                 QStringLiteral("NA"), 1, QStringLiteral("F"), QStringLiteral("Mac"),
                                 QStringLiteral("enc%1").arg(i)},
                                false, false);
        writer.commitTransaction();
        writer.unInitializeDatabase();
        LocalQVDatabaseWrapper merger;
        merger.setMergePacing(0, {});
        state.ResumeTiming();
        merger.cleanupDatabaseAtPath(folder + QLatin1Char('/'), QString());
    }
    state.SetItemsProcessed(state.iterations() * kJournal);
}

void BM_BareListingInsert(benchmark::State &state)
{
    for (auto _ : state) {
        state.PauseTiming();
        const QString folder = freshCopy(QStringLiteral("bare"));
        QBDatabase db(folder + QStringLiteral("/.zpenc"));
        db.open();
        state.ResumeTiming();
        bareInsert(db, kJournal, "journal");
        state.PauseTiming();
        db.close();
        state.ResumeTiming();
    }
    state.SetItemsProcessed(state.iterations() * kJournal);
}

BENCHMARK(BM_ListingJournalMerge)->Unit(benchmark::kMillisecond)->Iterations(2);
BENCHMARK(BM_BareListingInsert)->Unit(benchmark::kMillisecond)->Iterations(2);

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
