// The stand-in engine's delete run: each listed path leaves the account for its trash and is
// reported as deleted; a path the account does not hold is a per-file error naming it, and the run
// ends with the summary and the partial status. Accounts without buckets per computer name the
// "zephane" module.
#include "tests/standins/StandinHarness.h"
#include "tests/support/TestFiles.h"

#include <gtest/gtest.h>

TEST(QvornDelete, DeletesListedPathsAndNamesTheOnesTheAccountDoesNotHold)
{
    StandinHarness h;
    ASSERT_TRUE(h.startService());
    h.createAccount(QStringLiteral("alice"), QStringLiteral("pw"));
    const QString password = h.secretFile(QStringLiteral("pw"), QStringLiteral("pw"));
    const QString src = h.path(QStringLiteral("src"));
    TestFiles::write(src + "/a.txt", "a");
    TestFiles::write(src + "/b.txt", "b");
    const auto backup =
        h.runEngine({"--files-from=" + h.writeList("File_0", {src + "/a.txt", src + "/b.txt"}), "--relative",
                     "--xml-output", "--encode", "--password-file=" + password, "/",
                     QStringLiteral("--port=%1").arg(h.port()), "alice@127.0.0.1::home/Mac"});
    ASSERT_EQ(backup.exitCode, 0) << backup.errText().toStdString();

    const QString kept = "/Mac" + src + "/b.txt";
    const QString gone = "/Mac" + src + "/a.txt";
    const QString never = "/Mac" + src + "/never.txt";
    for (const QString &module : {QStringLiteral("zephane"), QStringLiteral("home")}) {
        SCOPED_TRACE(module.toStdString());
        const auto run =
            h.runEngine({"--delete-items", "--no-relative", "--encode", "--password-file=" + password,
                         "--files-from=" + h.writeList("Delete_0", {module == "home" ? kept : gone, never}),
                         QStringLiteral("--port=%1").arg(h.port()), "alice@127.0.0.1::" + module + "/"});
        EXPECT_EQ(run.exitCode, 23);
        ASSERT_EQ(run.outLines.size(), 2);
        const auto item = StandinHarness::reportAttributes(run.outLines.at(0));
        EXPECT_EQ(item.value("op"), "deleted");
        EXPECT_EQ(item.value("fname"), module == "home" ? kept : gone);
        EXPECT_EQ(StandinHarness::reportAttributes(run.outLines.at(1)).value("tot_items_deleted"), "1");
        EXPECT_TRUE(run.errText().contains("IOERROR [" + never + "] Reason: No such file or directory"))
            << run.errText().toStdString();
    }
}
