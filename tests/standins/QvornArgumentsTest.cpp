#include "standins/qvornutil/QvornArguments.h"
#include "tests/support/QtPrinters.h"
#include "standins/qvornutil/QvornListLine.h"
#include "standins/qvornutil/QvornTarget.h"

#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

TEST(QvornArguments, ReadsTheBackupCommandLineOfTheEnginePool)
{
    const QvornArguments a = QvornArguments::parse({QStringLiteral("--files-from=/op/Backup/File_0"),
                                                    QStringLiteral("--o=/op/Backup/OutData_0.txt"),
                                                    QStringLiteral("--e=/op/Backup/ErrorData_0.txt"),
                                                    QStringLiteral("--relative"),
                                                    QStringLiteral("--add-progress"),
                                                    QStringLiteral("--xml-output"),
                                                    QStringLiteral("--encode"),
                                                    QStringLiteral("--timeout=900"),
                                                    QStringLiteral("--bw-file=/op/Backup/ZPThrottle"),
                                                    QStringLiteral("--pvt-key=/secrets/key"),
                                                    QStringLiteral("--password-file=/secrets/pw"),
                                                    QStringLiteral("--temp=/op"),
                                                    QStringLiteral("/"),
                                                    QStringLiteral("--chk-cancel=/op/Backup/intCancel"),
                                                    QStringLiteral("--device-id=D01"),
                                                    QStringLiteral("--nick-name=Mac Book"),
                                                    QStringLiteral("--seekid"),
                                                    QStringLiteral("--def-local=0"),
                                                    QStringLiteral("--port=4437"),
                                                    QStringLiteral("alice@127.0.0.1::home")});
    ASSERT_TRUE(a.isValid()) << a.error.toStdString();
    EXPECT_EQ(a.filesFrom, QStringLiteral("/op/Backup/File_0"));
    EXPECT_EQ(a.outputFile, QStringLiteral("/op/Backup/OutData_0.txt"));
    EXPECT_EQ(a.bandwidthFile, QStringLiteral("/op/Backup/ZPThrottle"));
    EXPECT_EQ(a.cancelFile, QStringLiteral("/op/Backup/intCancel"));
    EXPECT_EQ(a.passwordFile, QStringLiteral("/secrets/pw"));
    EXPECT_EQ(a.privateKeyFile, QStringLiteral("/secrets/key"));
    EXPECT_EQ(a.nickName, QStringLiteral("Mac Book"));
    EXPECT_EQ(a.timeoutSeconds, 900);
    EXPECT_EQ(a.port, 4437);
    EXPECT_EQ(a.defLocal, 0);
    EXPECT_TRUE(a.seekId && a.encode && a.xmlOutput && a.isRelative());
    EXPECT_EQ(a.positionals, (QStringList{QStringLiteral("/"), QStringLiteral("alice@127.0.0.1::home")}));
}

TEST(QvornArguments, ExpandsARestoreArgumentFileOneArgumentPerLine)
{
    QTemporaryDir dir;
    QFile file(dir.filePath(QStringLiteral("ArgData_3.txt")));
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(
        "--files-from=/op/Restore/File_3\n--o=/op/Restore/OutData_3.txt\n--e=/op/Restore/ErrorData_3.txt\n"
        "--trash\n--no-relative\n--type\n--port=443\nalice@localhost::home//\n/home/a/Restored Files/Mac/");
    file.close();
    QString error;
    const QStringList expanded =
        QvornArguments::expand({QStringLiteral("--utf8-cmd=") + file.fileName()}, &error);
    ASSERT_TRUE(error.isEmpty());
    ASSERT_EQ(expanded.size(), 9);
    const QvornArguments a = QvornArguments::parse(expanded);
    ASSERT_TRUE(a.isValid()) << a.error.toStdString();
    EXPECT_TRUE(a.trash && a.type);
    EXPECT_FALSE(a.isRelative());
    EXPECT_EQ(a.positionals.at(1), QStringLiteral("/home/a/Restored Files/Mac/"));

    QvornArguments::expand({QStringLiteral("--utf8-cmd=") + dir.filePath(QStringLiteral("missing"))}, &error);
    EXPECT_FALSE(error.isEmpty());
}

TEST(QvornArguments, RefusesUnusableCommandLines)
{
    const QStringList base{QStringLiteral("--files-from=/l"), QStringLiteral("--port=1")};
    const QList<QStringList> cases{
        base + QStringList{QStringLiteral("--frobnicate"), QStringLiteral("/"), QStringLiteral("a@h::home")},
        base + QStringList{QStringLiteral("a@h::home")},
        base + QStringList{QStringLiteral("/"), QStringLiteral("/tmp")},
        base + QStringList{QStringLiteral("a@h::home"), QStringLiteral("b@h::home")},
        QStringList{QStringLiteral("--port=1"), QStringLiteral("/"), QStringLiteral("a@h::home")},
        QStringList{QStringLiteral("--files-from=/l"), QStringLiteral("/"), QStringLiteral("a@h::home")},
        base +
            QStringList{QStringLiteral("--timeout=soon"), QStringLiteral("/"), QStringLiteral("a@h::home")},
        base + QStringList{QStringLiteral("--create-link"), QStringLiteral("a@h::home"), QStringLiteral("/")},
        base +
            QStringList{QStringLiteral("--relative=yes"), QStringLiteral("/"), QStringLiteral("a@h::home")},
        // Account queries name one remote place and nothing else; a snapshot size needs its end.
        QStringList{QStringLiteral("--get-quota"), QStringLiteral("--port=1"), QStringLiteral("/"),
                    QStringLiteral("a@h::home/")},
        QStringList{QStringLiteral("--properties"), QStringLiteral("--port=1")},
        QStringList{QStringLiteral("--folder-size"), QStringLiteral("--port=1"),
                    QStringLiteral("a@h::home/x")},
        QStringList{QStringLiteral("--fld-rowid=-1"), QStringLiteral("--search"), QStringLiteral("--port=1"),
                    QStringLiteral("a@h::home/x")},
        // List runs need their list.
        QStringList{QStringLiteral("--rename2"), QStringLiteral("--port=1"), QStringLiteral("a@h::zephane")},
        QStringList{QStringLiteral("--moveto-original"), QStringLiteral("--port=1"),
                    QStringLiteral("a@h::home/")},
        base +
            QStringList{QStringLiteral("--empty-trash"), QStringLiteral("/"), QStringLiteral("a@h::home/")},
    };
    for (const QStringList &arguments : cases)
        EXPECT_FALSE(QvornArguments::parse(arguments).isValid())
            << arguments.join(QLatin1Char(' ')).toStdString();
}

TEST(QvornTarget, ParsesRemotePlaces)
{
    struct Case {
        const char *text;
        bool ok;
        const char *user, *host, *module, *path;
    };
    const Case cases[] = {
        {"alice@127.0.0.1::home", true, "alice", "127.0.0.1", "home", "/"},
        {"alice@127.0.0.1::home/Mac", true, "alice", "127.0.0.1", "home", "/Mac"},
        {"bob@localhost::home//Mac/Users/a/", true, "bob", "localhost", "home", "/Mac/Users/a"},
        {"bob@[::1]::home/./x", true, "bob", "::1", "home", "/x"},
        {"erika@example.com@127.0.0.1::home/a@b", true, "erika@example.com", "127.0.0.1", "home", "/a@b"},
        {"erika@example.com@[::1]::home", true, "erika@example.com", "::1", "home", "/"},
        {"host::home/a@b::c", true, "", "host", "home", "/a@b::c"},
        {"bob@host::home/a/../../etc", false, "", "", "", ""},
        {"/Users/a/Restore", false, "", "", "", ""},
        {"bob@::home", false, "", "", "", ""},
    };
    for (const Case &c : cases) {
        QvornTarget t;
        ASSERT_EQ(QvornTarget::parse(QString::fromUtf8(c.text), &t), c.ok) << c.text;
        if (!c.ok)
            continue;
        EXPECT_EQ(t.user, QString::fromUtf8(c.user)) << c.text;
        EXPECT_EQ(t.host, QString::fromUtf8(c.host)) << c.text;
        EXPECT_EQ(t.module, QString::fromUtf8(c.module)) << c.text;
        EXPECT_EQ(t.path, QString::fromUtf8(c.path)) << c.text;
    }
}

// Joined paths come out in the normal form whether or not their parts were in it.
TEST(QvornTarget, JoinedPathsAreNormal)
{
    const struct {
        const char *folder, *path, *joined;
    } cases[] = {
        {"/", "/a/b", "/a/b"}, {"/Mac", "/a/b", "/Mac/a/b"},       {"/Mac/", "/a", "/Mac/a"},
        {"", "/a", "/a"},      {"/Mac", "a//b/./c", "/Mac/a/b/c"}, {"/Mac", "/a/", "/Mac/a"},
        {"/Mac", "/", "/Mac"}, {"/Mac", "/a/../b", nullptr},
    };
    for (const auto &c : cases) {
        const QString joined = QvornTarget::join(QString::fromUtf8(c.folder), QString::fromUtf8(c.path));
        EXPECT_EQ(joined.isNull(), c.joined == nullptr) << c.folder << " + " << c.path;
        if (c.joined) {
            EXPECT_EQ(joined, QString::fromUtf8(c.joined)) << c.folder << " + " << c.path;
        }
    }
}

TEST(QvornListLine, ReadsPlainDedupAndLinkLines)
{
    const QvornListLine plain = QvornListLine::parse(QStringLiteral("/Users/a/notes: draft$1.txt"));
    EXPECT_EQ(plain.kind, QvornListLine::Kind::Plain);
    EXPECT_EQ(plain.path, QStringLiteral("/Users/a/notes: draft$1.txt"));
    EXPECT_EQ(plain.errorName(), plain.path);

    const QString dedupText =
        QStringLiteral("/Users/a/x:y.txt:0cc175b9c0f1b6a831c399e269772661$00000000001577934245$"
                       "00000000000000001234$41$7$7-41");
    const QvornListLine dedup = QvornListLine::parse(dedupText);
    EXPECT_EQ(dedup.kind, QvornListLine::Kind::Dedup);
    EXPECT_EQ(dedup.path, QStringLiteral("/Users/a/x:y.txt"));
    EXPECT_EQ(dedup.checksum, QStringLiteral("0cc175b9c0f1b6a831c399e269772661"));
    EXPECT_EQ(dedup.mtimeSeconds, 1577934245);
    EXPECT_EQ(dedup.size, 1234);
    EXPECT_EQ(dedup.folderSeekId, QStringLiteral("7"));
    EXPECT_EQ(dedup.fullPathSeekId, QStringLiteral("7-41"));
    EXPECT_EQ(dedup.errorName(),
              QStringLiteral("/Users/a/x:y.txt$$$7-41$$$0cc175b9c0f1b6a831c399e269772661"));

    const QvornListLine link = QvornListLine::parse(dedupText + QvornListLine::kLinkSeparator +
                                                    QStringLiteral("/Users/b/orig.txt$3$NA$0"));
    EXPECT_EQ(link.kind, QvornListLine::Kind::Link);
    EXPECT_EQ(link.path, QStringLiteral("/Users/a/x:y.txt"));
    EXPECT_EQ(link.linkTarget, QStringLiteral("/Users/b/orig.txt"));
    EXPECT_EQ(link.linkTargetVersion, 3);
    EXPECT_EQ(link.dedupPart, dedupText);

    // A size that is not a number makes the line a plain path, not a half-read dedup line.
    EXPECT_EQ(QvornListLine::parse(QStringLiteral("/a:c$1$big$s$f$p")).kind, QvornListLine::Kind::Plain);
}
