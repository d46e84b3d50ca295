// Enumerated file rows per second: through DataBaseController (folder chains, look-ups, the
// row insert and its conflict handling, one queued transaction) against a bare prepared-insert
// loop writing the same folder and file rows in one transaction.
#include "engine/database/DataBaseController.h"
#include "common/platform/MainBundle.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QVariantList>

#include <benchmark/benchmark.h>
#include <sqlite3.h>

#include <memory>

namespace {
constexpr int kFilesPerFolder = 200;
const QString kProfile = QStringLiteral("alice");
const QString kSet = QStringLiteral("Default Backupset_alice");

struct Tree {
    QStringList folders;
    QList<DataBaseController::FileRow> details; // as enumeration hands them over
};

Tree makeTree(const QString &root, int files)
{
    Tree tree;
    for (int i = 0; i < files; ++i) {
        const QString folder =
            root + QStringLiteral("/d%1/e%2").arg(i / (kFilesPerFolder * 10)).arg(i / kFilesPerFolder);
        if (tree.folders.isEmpty() || tree.folders.last() != folder)
            tree.folders.append(folder);
        tree.details.append({folder + QStringLiteral("/file%1.dat").arg(i), QStringLiteral("01-15-2024 10:00:00"),
                             qint64(1000 + i), false});
    }
    return tree;
}

std::unique_ptr<DataBaseController> makeController(const QString &home, AccountType type = AccountType::Dedup)
{
    DataBaseController::AccountServices services;
    services.homeFolder = home;
    services.typeOfUser = [type] { return type; };
    services.currentMPCName = [] { return QStringLiteral("Bench Mac"); };
    auto controller = std::make_unique<DataBaseController>(QStringLiteral("bench"), kProfile, services);
    controller->initializeMainDataBase(type != AccountType::Plain);
    return controller;
}

void BM_DataBaseControllerInsert(benchmark::State &state)
{
    const int files = int(state.range(0));
    for (auto _ : state) {
        state.PauseTiming();
        QTemporaryDir home;
        const Tree tree = makeTree(home.path() + QStringLiteral("/data"), files);
        auto controller = makeController(home.path());
        state.ResumeTiming();
        benchmark::DoNotOptimize(
            controller->addFilestoDBWithFilePathDetails(tree.details, kProfile, QStringLiteral("Online")));
        state.PauseTiming();
        controller.reset();
        state.ResumeTiming();
    }
    state.SetItemsProcessed(state.iterations() * files);
}

// A backup of a plain account that finds nothing changed: every file the walk hands over, a page at
// a time as it does, is recorded already.
void BM_PlainAccountRowsRecordedAgain(benchmark::State &state)
{
    constexpr qsizetype kPage = 4000;
    const int files = int(state.range(0));
    QTemporaryDir home;
    const Tree tree = makeTree(home.path() + QStringLiteral("/data"), files);
    auto controller = makeController(home.path(), AccountType::Plain);
    controller->addRootToVornUserFolderforProfileName(kProfile, QStringLiteral("Online"));
    controller->addFilestoDBWithFilePathDetails(tree.details, kProfile, QStringLiteral("Online"));
    for (auto _ : state) {
        for (qsizetype at = 0; at < tree.details.size(); at += kPage) {
            const QList<DataBaseController::FileRow> page = tree.details.mid(at, kPage);
            benchmark::DoNotOptimize(
                controller->addFilestoDBWithFilePathDetails(page, kProfile, QStringLiteral("Online")));
        }
    }
    state.SetItemsProcessed(state.iterations() * files);
}

bool run(sqlite3 *db, const char *sql)
{
    return sqlite3_exec(db, sql, nullptr, nullptr, nullptr) == SQLITE_OK;
}

void BM_BareSqliteInsert(benchmark::State &state)
{
    const int files = int(state.range(0));
    for (auto _ : state) {
        state.PauseTiming();
        QTemporaryDir home;
        const Tree tree = makeTree(home.path() + QStringLiteral("/data"), files);
        // The same schema as the controller's, made by the controller itself.
        makeController(home.path()).reset();
        const QByteArray path =
            QFile::encodeName(home.path() + QStringLiteral("/.local/share/Quarvel/bench/LDB_NEW/bench.zp"));
        sqlite3 *db = nullptr;
        sqlite3_open(path.constData(), &db);
        state.ResumeTiming();

        run(db, "begin exclusive transaction");
        sqlite3_stmt *folderInsert = nullptr;
        sqlite3_stmt *fileInsert = nullptr;
        sqlite3_prepare_v2(
            db, "INSERT INTO zpFolder (NAME, FILE_LMD, FILE_SIZE,LEVEL_NO,SEEK_ID) VALUES(?,?,?,?,?)", -1,
            &folderInsert, nullptr);
        sqlite3_prepare_v2(
            db,
            "INSERT INTO zpFile (DIRID, NAME, FILE_LMD, FILE_SIZE, FILE_OR_FOLDER, BKSET_LMD, SYNC_DATE, "
            "BACKUP_STATUS, BKSET_NAME, HASH_VALUE,THUMB,SEEK_ID,FULLPATHSEEK_ID,EXCLUDED) "
            "VALUES(?,?,?,?,?,?,?,?,?,?,?,?,?,?)",
            -1, &fileInsert, nullptr);
        const QByteArray set = kSet.toUtf8();
        qsizetype folderIndex = -1;
        sqlite3_int64 dirid = 0;
        for (const DataBaseController::FileRow &row : tree.details) {
            const QString &filePath = row.path;
            const QString folder = filePath.left(filePath.lastIndexOf(QLatin1Char('/')));
            if (folderIndex < 0 || tree.folders.at(folderIndex) != folder) {
                ++folderIndex;
                const QByteArray name = ("'" + folder + "/'").toUtf8();
                sqlite3_bind_text(folderInsert, 1, name.constData(), int(name.size()), SQLITE_TRANSIENT);
                sqlite3_bind_text(folderInsert, 2, "2024-01-15 10:00:00 +0000", -1, SQLITE_STATIC);
                sqlite3_bind_int64(folderInsert, 3, 4096);
                sqlite3_bind_text(folderInsert, 4, "0", -1, SQLITE_STATIC);
                sqlite3_bind_text(folderInsert, 5, "", -1, SQLITE_STATIC);
                sqlite3_step(folderInsert);
                sqlite3_reset(folderInsert);
                dirid = sqlite3_last_insert_rowid(db);
            }
            const QByteArray name = ("'" + filePath.mid(folder.size() + 1) + "'").toUtf8();
            const QByteArray lmd = row.modified.toString().toUtf8();
            sqlite3_bind_int64(fileInsert, 1, dirid);
            sqlite3_bind_text(fileInsert, 2, name.constData(), int(name.size()), SQLITE_TRANSIENT);
            sqlite3_bind_text(fileInsert, 3, lmd.constData(), int(lmd.size()), SQLITE_TRANSIENT);
            sqlite3_bind_int64(fileInsert, 4, row.size.toLongLong());
            sqlite3_bind_text(fileInsert, 5, "", -1, SQLITE_STATIC);
            sqlite3_bind_text(fileInsert, 6, "NA", -1, SQLITE_STATIC);
            sqlite3_bind_text(fileInsert, 7, "NA", -1, SQLITE_STATIC);
            sqlite3_bind_int(fileInsert, 8, 1);
            sqlite3_bind_text(fileInsert, 9, set.constData(), int(set.size()), SQLITE_STATIC);
            sqlite3_bind_text(fileInsert, 10, "", -1, SQLITE_STATIC);
            sqlite3_bind_int(fileInsert, 11, 0);
            sqlite3_bind_text(fileInsert, 12, "", -1, SQLITE_STATIC);
            sqlite3_bind_text(fileInsert, 13, "", -1, SQLITE_STATIC);
            sqlite3_bind_int(fileInsert, 14, row.excluded ? 1 : 0);
            sqlite3_step(fileInsert);
            sqlite3_reset(fileInsert);
        }
        sqlite3_finalize(folderInsert);
        sqlite3_finalize(fileInsert);
        run(db, "commit transaction");

        state.PauseTiming();
        sqlite3_close(db);
        state.ResumeTiming();
    }
    state.SetItemsProcessed(state.iterations() * files);
}

BENCHMARK(BM_BareSqliteInsert)->Arg(20000)->Unit(benchmark::kMillisecond)->MeasureProcessCPUTime()->UseRealTime();
BENCHMARK(BM_PlainAccountRowsRecordedAgain)
    ->Arg(20000)
    ->Unit(benchmark::kMillisecond)
    ->MeasureProcessCPUTime()
    ->UseRealTime();
BENCHMARK(BM_DataBaseControllerInsert)->Arg(20000)->Unit(benchmark::kMillisecond)->MeasureProcessCPUTime()->UseRealTime();
} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    MainBundle::setApplication(MainBundle::Application::Engine);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
