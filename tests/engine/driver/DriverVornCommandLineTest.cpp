#include "engine/driver/DriverVornCommandLine.h"

#include <gtest/gtest.h>

namespace {

DriverVornLaunch base(DriverVornLaunch::Kind kind)
{
    DriverVornLaunch l;
    l.kind = kind;
    l.executable = "/opt/q/qvornutil";
    l.outputFile = "/run/sb/OutData_3.txt";
    l.errorFile = "/run/sb/ErrorA.txt";
    l.listFile = "/run/sb/SourceA";
    l.tempFolder = "/run/tmp/";
    l.portArgument = "--port=443";
    l.bandwidthArgument = "--bw-file=/var/lib/q/bw.plist";
    l.proxyArgument = "--proxy=";
    l.keyFile = "/run/keys/zpkey.txt";
    l.passwordFile = "/run/keys/pwd";
    l.cancelFile = "/home/a/.cancel";
    l.target = "user@127.0.0.1::zephane";
    return l;
}

TEST(DriverVornCommandLine, RestoreForms)
{
    DriverVornLaunch l = base(DriverVornLaunch::Kind::Restore);
    l.restoreUser = "Me@Example.com";
    l.restoreServer = "127.0.0.1";
    l.restoreDestination = "/home/a/Restored";
    l.restoreParent = DriverVornCommandLine::kNoParentMarker;
    const QStringList golden{"/opt/q/qvornutil", "--o=/run/sb/OutData_3.txt", "--e=/run/sb/ErrorA.txt",
                             "--no-relative", "--type", "--add-progress", "--xml-output", "--encode",
                             "--temp=/run/tmp/", "--port=443", "--timeout=900", "--proxy=",
                             "--pvt-key=/run/keys/zpkey.txt", "--password-file=/run/keys/pwd",
                             "--chk-cancel=/home/a/.cancel", "--files-from=/run/sb/SourceA",
                             "me@example.com@127.0.0.1::zephane//", "/home/a/Restored"};
    EXPECT_EQ(DriverVornCommandLine::arguments(l), golden);

    l.restoreParent = "/Users/a/Docs";
    const QStringList relative = DriverVornCommandLine::arguments(l);
    EXPECT_EQ(relative[3], "--relative");
    EXPECT_EQ(relative[16], "me@example.com@127.0.0.1::zephane//Users/a/Docs");
}

TEST(DriverVornCommandLine, LocalBackupHasNoProxyAndLosesTheDefaultKeyWithoutChecksums)
{
    DriverVornLaunch l = base(DriverVornLaunch::Kind::LocalBackup);
    l.proxyArgument = "--proxy=u:p@127.0.0.1:3128";
    l.destinationFolder = "/media/disk/Backups";
    l.defaultKey = true;
    const QStringList golden{"/opt/q/qvornutil", "--o=/run/sb/OutData_3.txt", "--e=/run/sb/ErrorA.txt",
                             "--def-local=1", "--bw-file=/var/lib/q/bw.plist", "--relative", "--no-versions",
                             "--encode", "--enc-opt", "--add-progress", "--xml-output", "--portable",
                             "--portable-dest=/media/disk/Backups/", "--temp=/run/tmp/", "--port=443",
                             "--pvt-key=/run/keys/zpkey.txt", "--password-file=/run/keys/pwd",
                             "--chk-cancel=/home/a/.cancel", "--files-from=/run/sb/SourceA", "/",
                             "user@127.0.0.1::zephane"};
    EXPECT_EQ(DriverVornCommandLine::arguments(l), golden);
    l.checksumsValid = false;
    EXPECT_FALSE(DriverVornCommandLine::arguments(l).contains("--def-local=1"));
}

TEST(DriverVornCommandLine, OnlineBackupForms)
{
    DriverVornLaunch standard = base(DriverVornLaunch::Kind::OnlineBackup);
    standard.defaultKey = true;
    const QString passwordFile = standard.passwordFile;
    ASSERT_FALSE(passwordFile.isEmpty());
    // Without a password file the engine takes the password from its own environment.
    standard.passwordFile.clear();
    const QStringList golden{"/opt/q/qvornutil", "--o=/run/sb/OutData_3.txt", "--e=/run/sb/ErrorA.txt",
                             "--relative", "--add-progress", "--xml-output", "--timeout=900", "--temp=/run/tmp/",
                             "--port=443", "--bw-file=/var/lib/q/bw.plist", "--proxy=",
                             "--chk-cancel=/home/a/.cancel", "--files-from=/run/sb/SourceA", "/",
                             "user@127.0.0.1::zephane/"};
    EXPECT_EQ(DriverVornCommandLine::arguments(standard), golden);
    // A job that wrote the profile user's password file names it, as the other kinds do.
    standard.passwordFile = passwordFile;
    QStringList withFile = golden;
    withFile.insert(golden.indexOf("--chk-cancel=/home/a/.cancel"), "--password-file=" + passwordFile);
    EXPECT_EQ(DriverVornCommandLine::arguments(standard), withFile);

    standard.defaultKey = false;
    standard.encodedMarker = true;
    standard.appendFolder = true;
    standard.destinationFolder = "StudiosMacBookPro";
    const QStringList withKey = DriverVornCommandLine::arguments(standard);
    EXPECT_EQ(withKey[6], "--encode");
    EXPECT_TRUE(withKey.contains("--pvt-key=/run/keys/zpkey.txt"));
    EXPECT_EQ(withKey.last(), "user@127.0.0.1::zephane/StudiosMacBookPro/");

    DriverVornLaunch dedup = standard;
    dedup.dedup = true;
    dedup.nickName = "Desk";
    dedup.deviceId = "D1";
    QStringList tail = DriverVornCommandLine::arguments(dedup).mid(DriverVornCommandLine::arguments(dedup).size() - 3);
    // A dedup account keeps no per-computer folder; without the database flows there is no "--seekid".
    EXPECT_EQ(tail, (QStringList{"user@127.0.0.1::zephane/", "--nick-name=Desk", "--device-id=D1"}));
    dedup.seekId = true;
    tail = DriverVornCommandLine::arguments(dedup).mid(DriverVornCommandLine::arguments(dedup).size() - 3);
    EXPECT_EQ(tail, (QStringList{"--seekid", "--nick-name=Desk", "--device-id=D1"}));
}

TEST(DriverVornCommandLine, SecretsStayOutOfTracesAndArguments)
{
    DriverVornLaunch l = base(DriverVornLaunch::Kind::Restore);
    l.proxyArgument = "--proxy=user:secret@127.0.0.1:3128";
    const QStringList arguments = DriverVornCommandLine::arguments(l);
    const QString trace = DriverVornCommandLine::traceLine(arguments);
    EXPECT_FALSE(trace.contains("secret"));
    EXPECT_FALSE(trace.contains("--pvt-key"));
    EXPECT_FALSE(trace.contains("--password-file"));
    EXPECT_TRUE(trace.contains("--proxy=****@127.0.0.1:3128"));

    EXPECT_EQ(DriverVornCommandLine::environment(true, "pw"),
              (QMap<QString, QString>{{"PATH", "/usr/bin:/bin"}, {"SHELL", "/bin/sh"}, {"VORN_PASSWORD", "pw"}}));
    EXPECT_EQ(DriverVornCommandLine::environment(false, "pw").value("RSYNC_PASSWORD"), "pw");
    for (const QString &element : arguments)
        EXPECT_NE(element, "pw");
}

} // namespace
