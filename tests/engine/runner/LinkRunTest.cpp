#include "tests/engine/runner/RunnerTestSupport.h"
#include "tests/standins/StandinHarness.h"

#include "engine/foundation/UserDS.h"
#include "engine/runner/QuarvelEngineArgumentKeys.h"
#include "common/account/QuarvelEngineSecretFiles.h"
#include "engine/runner/QuarvelLinkOperationHandler.h"

#include <QCryptographicHash>

#include <atomic>
#include <thread>

#include <gtest/gtest.h>

namespace {
QString key(const char *option)
{
    return QuarvelEngineArgumentKeys::keyForArgument(QString::fromLatin1(option));
}

QString pad(qint64 n)
{
    return QString::number(n).rightJustified(20, QLatin1Char('0'));
}
} // namespace

TEST(LinkRuns, LinkListsRunOnTwoEnginesNumberedAsTheyStart)
{
    RunnerBundle world;
    StandinHarness h;
    ASSERT_TRUE(h.startService());
    h.createAccount(QStringLiteral("bob"), QStringLiteral("pw"), 1);
    UserDS::userDsObject()->setUserType(AccountType::DedupDBFetch, QStringLiteral("bob"));
    QuarvelEngineSecretFiles secrets(world.bundle.root() + QStringLiteral("/secrets"));

    FakeManager manager;
    manager.user->setUserName(QStringLiteral("bob"));
    manager.user->setDeviceID(QStringLiteral("DEV1"));
    const QMap<QString, QString> table{
        {key("cluPath"), buildBinary(QStringLiteral("qvornutil-dedup"))},
        {key("--relative"), QStringLiteral("--relative")},
        {key("--xml-output"), QStringLiteral("--xml-output")},
        {key("--encode"), QStringLiteral("--encode")},
        {key("--timeout=%d"), QStringLiteral("--timeout=20")},
        {key("--password-file=%@"), secrets.passwordFileArgument(engineEncoded(QStringLiteral("pw")))},
        {key("--device-id=%@"), QStringLiteral("--device-id=DEV1")},
        {key("--nick-name=%@"), QStringLiteral("--nick-name=Mac")},
        {key("--seekid"), QStringLiteral("--seekid")},
        {key("/"), QStringLiteral("/")},
        {key("--port="), QStringLiteral("--port=%1").arg(h.port())},
        {key("userAtServer"), QStringLiteral("bob@127.0.0.1::home")},
    };
    const QString folder = world.bundle.root() + QStringLiteral("/bob/Operation/Backup/");
    auto pool = makePool(manager, folder, 2, table);
    pool->initializeLinkOperation();
    const QuarvelLinkOperationHandler *link = pool->linkOpHandler();
    ASSERT_NE(link, nullptr);

    // The content the links point at goes up first.
    const QString original = world.bundle.root() + QStringLiteral("/src/photo.jpg");
    const QByteArray bytes(70000, 'p');
    writeTextFile(original, bytes);
    const QString md5 = QString::fromLatin1(QCryptographicHash::hash(bytes, QCryptographicHash::Md5).toHex());
    const QString fields = QLatin1Char(':') + md5 + QLatin1Char('$') + pad(1577934245) + QLatin1Char('$') +
                           pad(bytes.size()) + QStringLiteral("$NA$NA$NA");
    writeTextFile(folder + QStringLiteral("File_0"), (original + fields).toUtf8());
    pool->setTotalEnginefileIndex(0);
    pool->startEngineForInputFileIndex(0);
    ASSERT_TRUE(manager.waitFor([&] { return pool->numberOfEnginesCompletedProcessing() == 1; }));
    EXPECT_EQ(manager.completions(), 0) << "lists are still being written";

    const QString separator = QStringLiteral("27\u03b1/\u00df20");
    QStringList linked;
    for (int n = 0; n < 3; ++n) {
        linked.append(QStringLiteral("/Users/bob/copy %1.jpg").arg(n));
        QString lines = linked.last() + fields + separator + original + QStringLiteral("$1$NA$0");
        if (n == 2) // content the server does not hold: the link fails and the file waits for an upload
            lines += QStringLiteral("\n/Users/bob/other.bin:ffffffffffffffffffffffffffffffff$") + pad(1) +
                     QLatin1Char('$') + pad(5) + QStringLiteral("$NA$NA$NA") + separator +
                     QStringLiteral("NA$1$NA$0");
        writeTextFile(link->inputFilePath(n), lines.toUtf8());
    }
    manager.data->setEngineFileCreationState(QuarvelOperationDataModel::ListsComplete);
    std::atomic<bool> watching{true};
    std::atomic<int> mostRunning{0};
    std::thread watcher([&] {
        while (watching) {
            mostRunning = std::max(mostRunning.load(), link->runningEngineCount());
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
    });
    for (int n = 0; n < 3; ++n) {
        pool->setTotalEngineLinkFileCreationIndex(n + 1);
        pool->startLinkEngineForInputFileIndex(n);
    }
    ASSERT_TRUE(manager.waitForCompletion());
    watching = false;
    watcher.join();
    // The link engines have ended and the decisions their ends queued have been taken (the query
    // waits its turn behind them): a second completion would have come by now.
    ASSERT_TRUE(manager.waitFor([&] { return link->runningEngineCount() == 0; }));
    (void)pool->didAllLinkBackupEnginesCompletedProcessingAndWaiting();
    EXPECT_EQ(manager.completions(), 1);
    EXPECT_LE(mostRunning, 2);

    EXPECT_EQ(link->numberOfEnginesLaunched(), 3);
    EXPECT_EQ(link->numberOfEnginesCompletedProcessing(), 3);
    EXPECT_EQ(link->currentEnginefileIndex(), 3);
    QHash<QString, FakeManager::Progress> byPath;
    for (const auto &p : manager.progress())
        byPath.insert(p.path, p);
    for (int n = 0; n < 3; ++n) {
        ASSERT_TRUE(byPath.contains(linked.at(n))) << linked.at(n).toStdString();
        const FakeManager::Progress p = byPath.value(linked.at(n));
        EXPECT_EQ(p.engineNumber, n + 1) << "link list " << n;
        EXPECT_EQ(p.syncFile, false);
        EXPECT_EQ(p.softLink, "1");
        EXPECT_EQ(p.mode, "[Full Backup]");
    }
    const QuarvelFailedLinkEntries failed = manager.failedLinks();
    ASSERT_EQ(failed.size(), 1);
    EXPECT_EQ(failed.first().value(QStringLiteral("FILE_PATH")), "/Users/bob/other.bin");
    EXPECT_EQ(failed.first().value(QStringLiteral("FILE_SIZE")).toLongLong(), 5);
}
