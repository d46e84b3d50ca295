// The re-index of a device's listing over the stand-in engine's database-recreate run.
#include "tests/engine/listing/ListingTestSupport.h"
#include "tests/support/TestFiles.h"

#include "engine/listing/DatabaseInitializerController.h"
#include "common/database/LocalQVDatabaseWrapper.h"

#include <QFile>
#include <QProcess>

namespace {

QString engineBinary()
{
    const QByteArray build = qgetenv("ZP_BUILD_DIR");
    return (build.isEmpty() ? QStringLiteral(ZP_BUILD_DIR_DEFAULT) : QString::fromLocal8Bit(build)) +
           QStringLiteral("/bin/qvornutil");
}

class ReindexTest : public ListingFixture {
protected:
    QString drive = folder("media/Drive");
    QString accountFolder = drive + "/QuarvelLocal/ann";
    QString listingFolder = drive + "/.QuarvelLDB/ann";
    QStringList failures;
    int finishes = 0;
    int outputChunks = 0;

    DatabaseInitializerController::Options options() const
    {
        return {"ann", accountFolder, listingFolder, {}, engineBinary(), "/Mac"};
    }
    DatabaseInitializerController::Delegate delegate()
    {
        return {[] {}, [this] { ++finishes; }, [this](const QString &e) { failures.append(e); }};
    }
    // Runs the real stand-in to its end, then hands on its output in two chunks split mid-list.
    DatabaseInitializerController::Runner engineRunner()
    {
        return [this](const QStringList &arguments,
                      const DatabaseInitializerController::RunCallbacks &callbacks) {
            const QString out = bundle.root() + "/reindexOutput.txt";
            const QString err = bundle.root() + "/reindexError.txt";
            QProcess engine;
            // The controller's command line as it stands, program first.
            engine.start(arguments.value(0), arguments.mid(1) + QStringList{"--o=" + out, "--e=" + err});
            if (!engine.waitForFinished(30000))
                return false;
            const QStringList lines = QString::fromUtf8(TestFiles::readOrMissing(out)).split('\n');
            const int half = static_cast<int>(lines.size() / 2);
            callbacks.output(lines.mid(0, half).join('\n'));
            callbacks.output(lines.mid(half).join('\n'));
            outputChunks += 2;
            const QString errors = QString::fromUtf8(TestFiles::readOrMissing(err));
            if (!errors.isEmpty())
                callbacks.error(errors);
            callbacks.finished(engine.exitCode());
            return true;
        };
    }
    QStringList files(const QString &db)
    {
        return column(db, "SELECT zpfolder.NAME || zpfile.NAME FROM zpfile JOIN zpfolder ON "
                          "zpfile.DIRID = zpfolder.DIRID ORDER BY 1");
    }
};

TEST_F(ReindexTest, TheDevicesFilesReplaceItsListingAfterARunThatEndedWell)
{
    TestFiles::write(accountFolder + "/Mac/home/ann/a.txt", "12345");
    TestFiles::write(accountFolder + "/Mac/home/ann/b.txt", "1");
    TestFiles::write(accountFolder + "/Mac/top.txt", "22");
    QDir().mkpath(listingFolder);
    {
        LocalQVDatabaseWrapper old;
        ASSERT_TRUE(old.initializeDatabaseAtPath(listingFolder, "ann", true));
    }
    const QString db = LocalQVDatabaseWrapper::databasePath(listingFolder, "ann");
    auto controller = DatabaseInitializerController::create(options(), delegate(), engineRunner());
    ASSERT_TRUE(controller->startIndexing());
    EXPECT_EQ(finishes, 1);
    EXPECT_TRUE(failures.isEmpty()) << failures.join('|').toStdString();
    EXPECT_FALSE(QFile::exists(LocalQVDatabaseWrapper::databasePath(listingFolder, "ann_reindex")));
    EXPECT_EQ(files(db),
              QStringList({"'/Mac/''top.txt'", "'/Mac/home/ann/''a.txt'", "'/Mac/home/ann/''b.txt'"}));
    // Listed folders carry their depth; a parent the re-index adds takes its child's.
    EXPECT_EQ(column(db, "SELECT NAME || ' ' || LEVEL_NO FROM zpfolder ORDER BY NAME"),
              QStringList({"'/' 0", "'/Mac/' 1", "'/Mac/home/' 3", "'/Mac/home/ann/' 3"}));
}

TEST_F(ReindexTest, AFailedRunOrAnEjectedDeviceKeepsTheOldListing)
{
    QDir().mkpath(listingFolder);
    TestFiles::write(listingFolder + "/ann.zpenc", "old listing");
    // The device folder is missing: the engine fails and nothing is replaced.
    auto controller = DatabaseInitializerController::create(options(), delegate(), engineRunner());
    ASSERT_TRUE(controller->startIndexing());
    EXPECT_EQ(finishes, 1);
    EXPECT_EQ(TestFiles::read(listingFolder + "/ann.zpenc"), "old listing");
    EXPECT_FALSE(QFile::exists(listingFolder + "/ann_reindex.zpenc"));
}

TEST_F(ReindexTest, OutputIsFiledByFolderAndShortOrNamelessLinesAreSkipped)
{
    auto controller = DatabaseInitializerController::create(options(), delegate(), {});
    const QString good = R"(<item restype="F" fname="/a/b.txt" size="3" mpc="M" file_ver="2" mod_time="1"/>)";
    controller->updateProgress(good + "\n" + R"x(<item fname="(null)" mpc="M" size="1111111"/>)x" + "\n" +
                               R"(<item fname="/c.txt" mpc="M"/>)" + "\n" + R"(<item fname="/x"/>)");
    controller->updateProgress(
        R"(<item restype="F" fname="/a/d.txt" size="3" mpc="M" file_ver="2" mod_time="1"/>)");
    const auto list = controller->outputList();
    EXPECT_EQ(list.keys(), QStringList({"/M", "/M/a"}));
    EXPECT_EQ(list.value("/M/a").size(), 2);
    EXPECT_EQ(list.value("/M").first().toMap().value("FilePath").toString(), "c.txt");
    EXPECT_EQ(DatabaseInitializerController::folderKey("M", "/b.txt"), "/M");
}

TEST_F(ReindexTest, AStopDeletesThePartialListingAndReportsIt)
{
    QDir().mkpath(listingFolder);
    TestFiles::write(listingFolder + "/ann.zpenc", "old listing");
    bool stopped = false;
    DatabaseInitializerController::RunCallbacks held;
    auto controller = DatabaseInitializerController::create(
        options(), delegate(),
        [&held](const QStringList &, const DatabaseInitializerController::RunCallbacks &c) {
            held = c;
            return true;
        },
        [&stopped] { stopped = true; });
    ASSERT_TRUE(controller->startIndexing());
    EXPECT_TRUE(QFile::exists(listingFolder + "/ann_reindex.zpenc"));
    std::weak_ptr<DatabaseInitializerController> weak = controller;
    controller.reset();
    ASSERT_FALSE(weak.expired()) << "the run holds the controller";
    weak.lock()->stopIndexing();
    EXPECT_TRUE(stopped);
    EXPECT_EQ(failures, QStringList{"stop re-Indexing"});
    EXPECT_FALSE(QFile::exists(listingFolder + "/ann_reindex.zpenc"));
    held.finished(9);
    EXPECT_EQ(TestFiles::read(listingFolder + "/ann.zpenc"), "old listing");
    held = {};
    EXPECT_TRUE(weak.expired());
}
} // namespace
