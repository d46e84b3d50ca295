#include "engine/legacy/LegacyEngineCommandLine.h"

#include <gtest/gtest.h>

namespace {

const QString kOp = "/run/Operation/Backup";

LegacyEngineRun baseRun()
{
    LegacyEngineRun run;
    run.executable = "/opt/qvornutil";
    run.listPath = kOp + "/File_12";
    run.slotFile = kOp + "/SourceA";
    run.throttleFile = kOp + "/ZPThrottle";
    run.cancelFile = kOp + "/intCancel";
    run.tempPath = kOp + "/Temp/";
    run.proxyArgument = "--proxy=";
    run.defaultKey = true;
    run.checksumsValid = true;
    run.portArgument = "--port=443";
    run.keyFile = "/secret/key";
    run.passwordFile = "/secret/pwd";
    run.user = "Alice@Example.com";
    run.server = "10.0.0.1";
    run.destinationPath = "/Backups";
    run.tempDestinationPath = "/Temp/Wifi";
    run.sourceFolder = "/Users/alice";
    run.backupDestinationpath = "Backups";
    run.deviceId = "ABCD1234WXYZ";
    run.startupDiskName = "Disk";
    run.onlineDeviceId = "DEV";
    run.onlineNickName = "Mac";
    return run;
}

const QString out = "--o=" + kOp + "/OutData_2.txt";
const QString err = "--e=" + kOp + "/ErrorData_2.txt";
const QString bw = "--bw-file=" + kOp + "/ZPThrottle";
const QString temp = "--temp=" + kOp + "/Temp/";
const QString cancel = "--chk-cancel=" + kOp + "/intCancel";
const QString files = "--files-from=" + kOp + "/SourceA";
const QString key = "--pvt-key=/secret/key";
const QString pwd = "--password-file=/secret/pwd";
const QString to = "alice@example.com@10.0.0.1::home";

} // namespace

TEST(LegacyEngineCommandLine, EachKindOfJobHasItsArgumentList)
{
    struct Case {
        const char *name;
        std::function<void(LegacyEngineRun &)> adjust;
        QStringList expected;
    };
    const QList<Case> cases{
        {"B1 online storage backup", [](LegacyEngineRun &) {},
         {out, err, bw, "--relative", "--add-progress", "--xml-output", "--encode", "--timeout=900", temp,
          "--port=443", key, pwd, cancel, files, "/Users/alice", to + "/Backups"}},
        {"B1 without relative operation and with relative backups off",
         [](LegacyEngineRun &r) {
             r.relativeOperation = false;
             r.relativeBackup = true;
         },
         {out, err, bw, "--no-relative", "--add-progress", "--xml-output", "--encode", "--timeout=900", temp,
          "--port=443", key, pwd, cancel, files, "/", to + "/Backups"}},
        {"B2 online dedup backup",
         [](LegacyEngineRun &r) {
             r.dedup = true;
             r.seekId = true;
         },
         {out, err, bw, "--relative", "--add-progress", "--xml-output", "--encode", "--timeout=900", temp,
          "--port=443", key, pwd, cancel, files, "/Users/alice", to, "--seekid", "--nick-name=Backups",
          "--device-id=ABCD1234WXYZ"}},
        {"B3 local storage backup, a small-file batch",
         [](LegacyEngineRun &r) {
             r.local = true;
             r.smallFileBatch = true;
         },
         {out, err, bw, "--def-local=1", "--relative", "--no-versions", "--encode", "--enc-opt", "--add-progress",
          "--xml-output", "--portable", "--portable-dest=/Temp/Wifi/", temp, "--port=443", key, pwd, cancel, files,
          "/", to + "/Temp/Wifi"}},
        {"B4 local dedup backup with stale checksums: no cancel, no default-key flag",
         [](LegacyEngineRun &r) {
             r.local = true;
             r.dedup = true;
             r.checksumsValid = false;
         },
         {out, err, bw, "--relative", "--no-versions", "--encode", "--enc-opt", "--add-progress", "--xml-output",
          "--portable", "--portable-dest=/Backups/", temp, "--port=443", key, pwd, files, "/", to + "/Backups"}},
        {"R1 online storage restore of files (marker header)",
         [](LegacyEngineRun &r) {
             r.restore = true;
             r.restoreHeader = LegacyEngineCommandLine::kRestoreMarker;
         },
         {out, err, "--no-relative", "--type", "--add-progress", "--xml-output", "--encode", temp, "--port=443",
          "--timeout=900", key, pwd, cancel, files, to + "//", "/Users/alice"}},
        {"R1 with a proxy and a folder header",
         [](LegacyEngineRun &r) {
             r.restore = true;
             r.restoreHeader = "/Docs";
             r.proxyArgument = "--proxy=u:p@px:8080";
         },
         {out, err, "--relative", "--type", "--add-progress", "--xml-output", "--encode", temp, "--port=443",
          "--timeout=900", "--proxy=u:p@px:8080", key, pwd, cancel, files, to + "//Docs", "/Users/alice"}},
        {"R2 online dedup restore from the trash",
         [](LegacyEngineRun &r) {
             r.restore = true;
             r.dedup = true;
             r.trash = true;
         },
         {"--xml-output", out, err, "--port=443", "--add-progress", "--encode", key, pwd, "--trash", temp,
          "--device-id=DEV", "--type", cancel, files, to + "//", "/Users/alice/Mac/"}},
        {"R3 local storage restore",
         [](LegacyEngineRun &r) {
             r.restore = true;
             r.local = true;
             r.restoreHeader = "/Docs";
         },
         {out, err, "--relative", "--def-local=1", "--encode", "--enc-opt", "--mask-name", "--portable",
          "--portable-dest=/Volumes/Disk/Backups/", "--add-progress", "--xml-output", temp, "--port=443",
          "--timeout=900", key, pwd, cancel, files, to + "/Volumes/Disk/Backups/Docs", "/Users/alice"}},
        {"R4 local dedup restore",
         [](LegacyEngineRun &r) {
             r.restore = true;
             r.local = true;
             r.dedup = true;
         },
         {out, err, "--relative", "--def-local=1", "--encode", "--enc-opt", "--mask-name", "--portable",
          "--portable-dest=/Volumes/Disk/Backups/", "--add-progress", "--xml-output", temp, "--port=443",
          "--timeout=900", key, pwd, cancel, files, to + "/Volumes/Disk/Backups/", "/Users/alice/Mac/"}},
    };
    for (const Case &c : cases) {
        LegacyEngineRun run = baseRun();
        c.adjust(run);
        const LegacyEngineCommand command = LegacyEngineCommandLine::build(run);
        EXPECT_EQ(command.arguments, QStringList{"/opt/qvornutil"} + c.expected) << c.name;
        EXPECT_FALSE(command.traceLine.contains("/secret/")) << c.name;
        EXPECT_FALSE(command.traceLine.contains("u:p")) << c.name;
    }
}

TEST(LegacyEngineCommandLine, OutputFilesAreNumberedByTheListsLastDigit)
{
    const struct {
        const char *list;
        int number;
    } cases[] = {{"/op/File_12", 2}, {"/op/File_0", 0}, {"/op/File_x", 0}, {"", 0}};
    for (const auto &c : cases) {
        LegacyEngineRun run = baseRun();
        run.listPath = c.list;
        const LegacyEngineCommand command = LegacyEngineCommandLine::build(run);
        EXPECT_EQ(command.outputNumber, c.number) << c.list;
        EXPECT_EQ(command.outputFile, QString("%1/OutData_%2.txt").arg(kOp).arg(c.number)) << c.list;
        EXPECT_EQ(command.errorFile, QString("%1/ErrorData_%2.txt").arg(kOp).arg(c.number)) << c.list;
    }
    EXPECT_EQ(LegacyEngineCommandLine::maskedProxy("--proxy=user:secret@host:8080"), "--proxy=***@host:8080");
    EXPECT_EQ(LegacyEngineCommandLine::maskedProxy("--proxy=host:8080"), "--proxy=host:8080");
}

TEST(LegacyEngineCommandLine, RelaunchesHaveTheirOwnOrder)
{
    struct Case {
        const char *name;
        std::function<void(LegacyEngineRun &)> adjust;
        QStringList expected;
    };
    const QString o = "--o=" + kOp + "/OutData_7.txt";
    const QString e = "--e=" + kOp + "/ErrorData_7.txt";
    const QList<Case> cases{
        {"online storage backup: always relative",
         [](LegacyEngineRun &r) { r.relativeBackup = true; },
         {o, e, "--relative", "--add-progress", "--xml-output", "--encode", "--timeout=900", "--port=443", bw, key, pwd,
          cancel, temp, files, "/Users/alice", to + "/Backups"}},
        {"local dedup backup: a time-out, no cancel file",
         [](LegacyEngineRun &r) {
             r.local = true;
             r.dedup = true;
         },
         {o, e, "--def-local=1", "--encode", "--relative", "--no-versions", "--portable", "--enc-opt",
          "--portable-dest=/Backups/", "--add-progress", "--xml-output", "--timeout=900", "--port=443", bw, key, pwd,
          temp, files, "/Users/alice", to + "/Backups"}},
        {"online dedup restore of the dedup trash",
         [](LegacyEngineRun &r) {
             r.restore = true;
             r.dedup = true;
             r.dedupTrashRestore = true;
             r.searchRestore = true;
         },
         {"--xml-output", o, e, "--port=443", "--add-progress", "--encode", key, pwd, "--trash", temp, "--device-id=DEV",
          "--type", cancel, files, to + "//", "/Users/alice/Mac/"}},
        {"local dedup restore of a trash search",
         [](LegacyEngineRun &r) {
             r.restore = true;
             r.local = true;
             r.dedup = true;
             r.searchRestore = true;
             r.restoreHeader = "/Docs";
         },
         {o, e, "--relative", "--def-local=1", "--trash", "--encode", "--enc-opt", "--mask-name", "--portable",
          "--portable-dest=/Backups/", "--add-progress", "--xml-output", temp, "--port=443", "--timeout=900", key, pwd,
          cancel, files, to + "/Backups/Docs", "/Users/alice/Mac/"}},
    };
    for (const Case &c : cases) {
        LegacyEngineRun run = baseRun();
        c.adjust(run);
        const LegacyEngineCommand command = LegacyEngineCommandLine::relaunch(run, 7);
        EXPECT_EQ(command.arguments, QStringList{"/opt/qvornutil"} + c.expected) << c.name;
        EXPECT_FALSE(command.traceLine.contains("/secret/")) << c.name;
    }
}
