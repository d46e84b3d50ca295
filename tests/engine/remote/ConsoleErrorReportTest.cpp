#include "tests/support/LoopbackService.h"
#include "tests/support/TestBundle.h"
#include "engine/remote/ConsoleErrorReport.h"

#include "common/platform/PropertyList.h"
#include "common/platform/ZPLocalizedString.h"
#include "common/logging/ZPLoggerSupport.h"

#include <QDir>
#include <QFileInfo>
#include <QTemporaryDir>

#include <pwd.h>
#include <unistd.h>

#include <QUrlQuery>

#include <gtest/gtest.h>

namespace {

class ConsoleErrorReportTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(service.start());
        bundle = std::make_unique<TestBundle>(MainBundle::Application::Engine, service.bundleOverrides());
    }
    QList<QVariantMap> reports() const
    {
        QList<QVariantMap> found;
        for (const QVariantMap &call : service.journal())
            if (call.value(QStringLiteral("path")).toString() == QLatin1String("/cgi-bin/Notify_unicode"))
                found.append(call);
        return found;
    }

    // The running user as the profile, its home a folder of `homes`; empty when the user is unknown.
    QString ownProfileWithHomesIn(const QString &homes)
    {
        const struct passwd *entry = ::getpwuid(::geteuid());
        if (!entry)
            return {};
        QVariantMap table = service.bundleOverrides();
        table.insert("ProfileHomeFolderPath", homes + "/%@");
        bundle.reset();
        bundle = std::make_unique<TestBundle>(MainBundle::Application::Engine, table);
        return QString::fromLocal8Bit(entry->pw_name);
    }

    LoopbackService service;
    std::unique_ptr<TestBundle> bundle;
};

TEST_F(ConsoleErrorReportTest, TheFormReachesTheFeedbackScriptWithEveryCharacterIntact)
{
    const QString message = QStringLiteral("backup fails: a=b&c=d+e 100% ü");
    ASSERT_TRUE(ConsoleErrorReport::send({{QStringLiteral("email"), QStringLiteral("ann+x@example.com")},
                                          {QStringLiteral("cno"), QStringLiteral("555")},
                                          {QStringLiteral("tno"), QStringLiteral("42")},
                                          {QStringLiteral("msg"), message}},
                                         QStringLiteral("ann"), QStringLiteral("ann")));
    const QList<QVariantMap> sent = reports();
    ASSERT_EQ(sent.size(), 1);
    EXPECT_EQ(sent[0].value(QStringLiteral("contentType")).toString(), QStringLiteral("application/x-www-form-urlencoded"));
    QMap<QString, QString> fields;
    for (const QString &pair : QString::fromUtf8(sent[0].value(QStringLiteral("body")).toByteArray()).split(QLatin1Char('&'))) {
        const qsizetype at = pair.indexOf(QLatin1Char('='));
        ASSERT_GT(at, 0) << pair.toStdString();
        fields.insert(pair.left(at), QUrl::fromPercentEncoding(pair.mid(at + 1).toUtf8()));
    }
    EXPECT_EQ(fields.keys(), (QStringList{"CONTENT", "EMAIL", "SUBJECT", "user_email"}));
    EXPECT_EQ(fields.value("SUBJECT"), QStringLiteral("Quarvel Online Backup Mac error report [#42]"));
    EXPECT_EQ(fields.value("user_email"), QStringLiteral("ann+x@example.com"));
    const QString content = fields.value("CONTENT");
    EXPECT_TRUE(content.startsWith(QStringLiteral("<<< USER FEEDBACK FROM QUARVEL ONLINE BACKUP version"))) << content.left(80).toStdString();
    EXPECT_TRUE(content.contains(QStringLiteral("\n") + message + QStringLiteral("\n")));
    EXPECT_TRUE(content.contains(QStringLiteral("TroubleTicketNumber(if any) : (42) \n")));
    EXPECT_TRUE(content.contains(QStringLiteral("-------------- Remote Trace Log ----------\n")));
    EXPECT_TRUE(content.contains(QStringLiteral("Quarvel Online Backup Username: ann")));
}

TEST_F(ConsoleErrorReportTest, NoTicketNoTicketInTheSubjectAndABadAddressSendsNothing)
{
    EXPECT_EQ(ConsoleErrorReport::subject(QString()), QStringLiteral("Quarvel Online Backup Mac error report"));
    EXPECT_FALSE(ConsoleErrorReport::send({{QStringLiteral("email"), QStringLiteral("not an address")}}, QStringLiteral("ann"),
                                          QStringLiteral("ann")));
    EXPECT_TRUE(reports().isEmpty());
}

// The report's settings section comes from the file the windowed application's settings window
// writes for the profile.
TEST_F(ConsoleErrorReportTest, TheAppSettingsComeFromTheProfilesSettingsFile)
{
    QTemporaryDir homes;
    const QString profile = ownProfileWithHomesIn(homes.path());
    ASSERT_FALSE(profile.isEmpty());
    const QString settings = ZPLoggerSupport::stringWithFormat(ZPLocalizedString(QStringLiteral("ApplicationUserDefault")),
                                                               {homes.path() + "/" + profile});
    ASSERT_TRUE(QDir().mkpath(QFileInfo(settings).path()));
    ASSERT_TRUE(PropertyList::write(
        settings, QVariantMap{{"ann", QVariantMap{{"PowerAfterScheduledJob ", true},
                                                  {"Partial File Exclusion", QVariantMap{{"*.tmp", true}}}}},
                              {"bob", QVariantMap{{"SleepWakeupModeKey", true}}}}));
    ASSERT_TRUE(ConsoleErrorReport::send({{QStringLiteral("email"), QStringLiteral("ann@example.com")}},
                                         QStringLiteral("ann"), profile));
    const QList<QVariantMap> sent = reports();
    ASSERT_EQ(sent.size(), 1);
    const QString body = QString::fromUtf8(sent[0].value(QStringLiteral("body")).toByteArray());
    const QString content = QUrl::fromPercentEncoding(body.section(QStringLiteral("CONTENT="), 1).section(QLatin1Char('&'), 0, 0).toUtf8());
    EXPECT_TRUE(content.contains(QStringLiteral("powerOffEnabled:1\n")));
    EXPECT_TRUE(content.contains(QStringLiteral("wakeSettings:0 "))) << "another account's settings stay out";
    EXPECT_TRUE(content.contains(QStringLiteral("Partial patterns to be excluded:(*.tmp) \n")));
}

// The sync helper's logs come from the user's own folder, which may hold any number of them: the
// report takes them whole up to one file's bound in all, and never through a link.
TEST_F(ConsoleErrorReportTest, TheSyncLogsOfTheUsersFolderComeUpToOneFilesBoundInAll)
{
    QTemporaryDir homes;
    const QString profile = ownProfileWithHomesIn(homes.path());
    ASSERT_FALSE(profile.isEmpty());
    const QString logs = ZPLoggerSupport::stringWithFormat(
        ZPLocalizedString(QStringLiteral("SessionLogsNewFolderPath")), {homes.path() + "/" + profile});
    const auto write = [](const QString &path, const QByteArray &bytes) {
        QDir().mkpath(QFileInfo(path).path());
        QFile file(path);
        return file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size();
    };
    // Twelve logs of a mebibyte each, each of its own letter, one more deep in a folder of them, and
    // a link to a folder of logs elsewhere.
    constexpr qint64 kLog = 1024 * 1024;
    for (char letter = 'a'; letter < 'a' + 12; ++letter)
        ASSERT_TRUE(write(logs + "/QVSync-" + letter + ".log", QByteArray(kLog, letter)));
    ASSERT_TRUE(write(logs + "/QVSyncOld/2024/first.log", "deep sync log"));
    ASSERT_TRUE(write(logs + "/Other.log", "not a sync log"));
    ASSERT_TRUE(write(homes.path() + "/elsewhere/QVSync.log", "through a link"));
    ASSERT_TRUE(QFile::link(homes.path() + "/elsewhere", logs + "/QVSyncLinked"));

    ASSERT_TRUE(ConsoleErrorReport::send({{QStringLiteral("email"), QStringLiteral("ann@example.com")}},
                                         QStringLiteral("ann"), profile));
    const QList<QVariantMap> sent = reports();
    ASSERT_EQ(sent.size(), 1);
    const QString body = QString::fromUtf8(sent[0].value(QStringLiteral("body")).toByteArray());
    const QString content = QUrl::fromPercentEncoding(
        body.section(QStringLiteral("CONTENT="), 1).section(QLatin1Char('&'), 0, 0).toUtf8());
    qint64 taken = 0;
    for (char letter = 'a'; letter < 'a' + 12; ++letter) {
        if (content.contains(QString(kLog, QLatin1Char(letter)) + "\n"))
            taken += kLog;
        else
            EXPECT_FALSE(content.contains(QString(64, QLatin1Char(letter))))
                << "log " << letter << " was cut";
    }
    EXPECT_GT(taken, 0) << "no sync log in the report";
    EXPECT_LE(taken, 4 * kLog) << "the report holds every sync log of the folder";
    EXPECT_FALSE(content.contains("through a link"));
    EXPECT_FALSE(content.contains("not a sync log"));
}

TEST(ConsoleErrorReportFacts, TheAccountAndComputerSectionsFollowTheFacts)
{
    TestBundle bundle(MainBundle::Application::Engine);
    const QVariantMap request{{QStringLiteral("email"), QStringLiteral("a@b.c")}};
    ConsoleErrorReport::Facts dedup;
    dedup.dedup = true;
    dedup.deduplicationEnabled = true;
    dedup.optimizeCpu = false;
    dedup.quotaMB = std::pair{2048.0, -5.0};
    dedup.publicAddress = QStringLiteral("203.0.113.9");
    // The exclusion tables as the settings window stores them: name -> selected.
    dedup.appSettings = {{QStringLiteral("PowerAfterScheduledJob "), true},
                         {QStringLiteral("Partial File Exclusion"), QVariantMap{{"*.tmp", true}, {"*.bak", false}}},
                         {QStringLiteral("User specified Exclusion"), QVariantMap{{"/home/ann/Movies", true}}}};
    dedup.syncLogs = {QStringLiteral("sync day one")};
    dedup.releaseDate = QStringLiteral("12/01/2026");
    ConsoleErrorReport::Facts thin;
    thin.thinClient = true;
    thin.syncUsedMB = -1;
    thin.syncIndex = QStringLiteral("idx");
    struct Case {
        const char *name;
        ConsoleErrorReport::Facts facts;
        QStringList present;
        QStringList absent;
    };
    const Case cases[] = {
        {"dedup account",
         dedup,
         {"Username: ann[D][1] \n", "Optimize CPU Resources: 0\n", "User's Quota: 2048 MB\n", "User's Used Space: 0 MB\n",
          "Gateway IP: 203.0.113.9\n", "powerOffEnabled:1\n", "Partial patterns to be excluded:(*.tmp) \n",
          "Fullpths to be excluded : (/home/ann/Movies) \n", "sync day one\n" + QString(96, '*') + "\n",
          "Release Date : 12/01/2026\n"},
         {"Sync user's", "*.bak"}},
        {"thin client, standard account",
         thin,
         {"Username: ann[T] \n", "Sync user's Used Space: 0 MB\nSync index: idx"},
         {"Optimize CPU", "Gateway IP", "User's Quota", "App Settings"}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const QString text = ConsoleErrorReport::composeText(request, QStringLiteral("ann"), {}, c.facts);
        for (const QString &part : c.present)
            EXPECT_TRUE(text.contains(part)) << part.toStdString();
        for (const QString &part : c.absent)
            EXPECT_FALSE(text.contains(part)) << part.toStdString();
    }
}

} // namespace

