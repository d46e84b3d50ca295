#include "tests/support/TestBundle.h"
#include "engine/remote/ConsoleLogFeed.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

QString record(const QDateTime &when, const QString &account, int code, const QString &alert = {},
               const QString &lpath = {}, const QString &mpc = {})
{
    return QStringLiteral("<record>\n<datetime>%1</datetime>\n<uname>%2</uname>\n<files>4</files>\n<status>Completed</status>\n"
                          "<duration>00:01</duration>\n<optype>%3</optype>\n<lpath>%4</lpath>\n"
                          "<logfile>/logs/Backup/%5.log</logfile>\n<alert>%6</alert>\n<size>1 KB</size>\n"
                          "<backedupfiles>3</backedupfiles>\n<mpc>%7</mpc>\n</record>\n")
        .arg(when.toString(QStringLiteral("MM-dd-yyyy HH:mm:ss")), account, QString::number(code), lpath,
             QString::number(code), alert, mpc);
}

void writeFile(const QString &path, const QString &text)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(text.toUtf8());
}

QVariantList numbered(const QString &profile, int count)
{
    QVariantList list;
    for (int i = 0; i < count; ++i)
        list.append(profile + QString::number(i));
    return list;
}

} // namespace

TEST(ConsoleLogFeedTest, AlertTextsMapToTheirCodesFirstPhraseFirst)
{
    const std::pair<const char *, int> cases[] = {
        {"Backup failed: Destination DRIVE is NOT connected.", 109},
        {"There are no files to backup", 103},
        {"Your account is under maintenance", 105},
        {"Your account has been blocked", 106},
        {"Password mismatch", 113},
        {"Kindly load the disk again", 108},
        {"something else entirely", 100},
    };
    for (const auto &[text, code] : cases)
        EXPECT_EQ(ConsoleLogFeed::alertCode(QString::fromUtf8(text)), code) << text;
}

TEST(ConsoleLogFeedTest, FiveHundredEntriesAreSharedFairlyBetweenProfiles)
{
    EXPECT_EQ(ConsoleLogFeed::fairShare({{"a", numbered("a", 700)}}), numbered("a", 500));

    // 250 each; the small one leaves 240, which go to the large one in a second pass.
    const QVariantList two = ConsoleLogFeed::fairShare({{"big", numbered("big", 1000)}, {"small", numbered("small", 10)}});
    ASSERT_EQ(two.size(), 500);
    EXPECT_EQ(two.mid(0, 10), numbered("small", 10));
    EXPECT_EQ(two.mid(10), numbered("big", 490));

    // The remainder of the division is not handed out.
    EXPECT_EQ(ConsoleLogFeed::fairShare({{"a", numbered("a", 1000)}, {"b", numbered("b", 1000)}, {"c", numbered("c", 1000)}}).size(),
              498);
    EXPECT_TRUE(ConsoleLogFeed::fairShare({{"a", {}}}).isEmpty());
}

TEST(ConsoleLogFeedTest, TheLogListHoldsTheAccountsRecentRecords)
{
    TestBundle bundle;
    QTemporaryDir dir;
    const QDateTime now = QDateTime::currentDateTime();
    const auto dayFile = [&](int daysBack) {
        return dir.filePath(QStringLiteral("LOGXML/") +
                            now.date().addDays(-daysBack).toString(QStringLiteral("MM-dd-yyyy")) +
                            QStringLiteral(".xml"));
    };
    writeFile(dayFile(0),
              QStringLiteral("<logs>") +
                  record(now.addDays(-1), QStringLiteral("Ann"), 1,
                         QStringLiteral("Destination drive IS NOT connected"), QStringLiteral("No File")) +
                  record(now.addDays(-2).addSecs(3600), QStringLiteral("ann"), 7, {},
                         QStringLiteral("/home/ann/docs"), QStringLiteral("Studio")) +
                  record(now.addDays(-31), QStringLiteral("ann"), 1) +
                  record(now.addDays(-1), QStringLiteral("bob"), 1) +
                  record(now.addDays(-3), QStringLiteral("ann"), 13) + QStringLiteral("</logs>"));
    writeFile(dayFile(1), QStringLiteral("<logs><record>"));
    // A file whose name is no day is none of the records.
    writeFile(dir.filePath(QStringLiteral("LOGXML/notes.xml")),
              QStringLiteral("<logs>") + record(now.addDays(-1), QStringLiteral("ann"), 1) +
                  QStringLiteral("</logs>"));

    const QVariantList entries =
        ConsoleLogFeed::fetchLogs(dir.filePath(QStringLiteral("LOGXML")), QStringLiteral("ANN"), QStringLiteral("prof"),
                                  QStringLiteral("Office"), now);
    ASSERT_EQ(entries.size(), 3);
    const QVariantMap backup = entries[0].toMap();
    EXPECT_EQ(backup.value("optype").toString(), QStringLiteral("Backup"));
    EXPECT_EQ(backup.value("alert").toString(), QStringLiteral("109"));
    EXPECT_EQ(backup.value("size").toString(), QStringLiteral("1 KB"));
    EXPECT_EQ(backup.value("bkpfiles").toString(), QStringLiteral("3"));
    EXPECT_EQ(backup.value("filename").toString(), QStringLiteral("1.log"));
    EXPECT_EQ(backup.value("mpc").toString(), QStringLiteral("Office"));
    EXPECT_EQ(backup.value("prof").toString(), QStringLiteral("prof"));
    EXPECT_FALSE(backup.contains("lpath"));

    const QVariantMap cdp = entries[1].toMap();
    EXPECT_EQ(cdp.value("optype").toString(), QStringLiteral("Continuous Data Protection"));
    EXPECT_EQ(cdp.value("lpath").toString(), QStringLiteral("/home/ann/docs"));
    EXPECT_EQ(cdp.value("mpc").toString(), QStringLiteral("Studio"));
    for (const char *key : {"size", "bkpfiles", "alert"})
        EXPECT_FALSE(cdp.contains(QLatin1String(key))) << key;
    // A backup without an alert text carries no code.
    EXPECT_FALSE(entries[2].toMap().contains("alert"));

    // The short list names the continuous backup by its display name.
    const QVariantList shortList =
        ConsoleLogFeed::fetchShortLogs(dir.filePath(QStringLiteral("LOGXML")), QStringLiteral("ann"), now, 2);
    ASSERT_EQ(shortList.size(), 2);
    EXPECT_EQ(shortList[1].toMap().value("optype").toString(), QStringLiteral("Continuous Backup"));
    EXPECT_EQ(shortList[1].toMap().keys(),
              (QStringList{"datetime", "duration", "filename", "files", "optype", "status", "type"}));
    EXPECT_TRUE(ConsoleLogFeed::fetchShortLogs(dir.filePath(QStringLiteral("none")), QStringLiteral("ann"), now, 2).isEmpty());
}

TEST(ConsoleLogFeedTest, ALogTextIsCutAndOnlyPlainNamesInsideTheFolderAreRead)
{
    QTemporaryDir dir;
    QString text;
    while (text.size() < 5000)
        text += QStringLiteral("line é\n");
    writeFile(dir.filePath(QStringLiteral("Archive Cleanup/c.log")), text);
    writeFile(dir.filePath(QStringLiteral("secret.log")), QStringLiteral("secret"));

    const QString details = ConsoleLogFeed::logDetails(dir.path(), QStringLiteral("c.log"), QStringLiteral("Periodic Cleanup"));
    EXPECT_EQ(details, text.left(4096).replace(QLatin1Char('\n'), QStringLiteral("\r\n")));
    for (const auto &[file, operation] : {std::pair{"../secret.log", "Backup"}, std::pair{"missing.log", "Backup"},
                                          std::pair{"secret.log", ".."}, std::pair{"", "Backup"}})
        EXPECT_EQ(ConsoleLogFeed::logDetails(dir.path(), QLatin1String(file), QLatin1String(operation)), QStringLiteral("\r\n"))
            << file << " " << operation;
}
