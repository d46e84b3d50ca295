// The detail log of a run, its error log, retained entries and its footer.
#include "tests/engine/operations/QuarvelOperationLogsControllerTestAccess.h"
#include "tests/engine/operations/OperationsTestSupport.h"

#include "engine/operations/QuarvelLogsDataModel.h"
#include "engine/operations/QuarvelOperationLogsController.h"
#include "engine/operations/QuarvelOperationMetaTypes.h"
#include "engine/runner/QuarvelOperationDataModel.h"
#include "engine/runner/QuarvelUserData.h"

#include <QFile>
#include <QFileInfo>

#include <gtest/gtest.h>

namespace {
struct OperationLogs : testing::Test {
    OperationWorld w;

    std::unique_ptr<QuarvelOperationLogsController> start(int startType = 0)
    {
        auto data = std::make_shared<QuarvelOperationDataModel>();
        data->setOperationStartType(startType);
        data->setOperationNameForTrace(QStringLiteral("OnlineBackup"));
        auto account = std::make_shared<QuarvelUserData>();
        account->setUserName(w.user);
        account->setMpcName(w.computer);
        auto logs = std::make_unique<QuarvelOperationLogsController>();
        logs->initializeLogsInfoWithUserData(account, w.profile, {data, {}, {}});
        logs->updateTaskStartStatusInLogFiles();
        return logs;
    }

    static void finish(QuarvelOperationLogsController &logs, const QString &error = QString())
    {
        logs.opDataModel()->setOperationCurrentState(error.isNull() ? 4 : 3);
        QuarvelCoreOperationStatsModel stats;
        stats.setFileCountConsideredForEngine(2);
        stats.setFileCountSuccessForEngine(2);
        QVariantMap data{{QStringLiteral("statsData"), QVariant::fromValue(stats)}};
        if (!error.isNull()) {
            QuarvelOperationErrorDataModel record;
            record.setErrorDescription(error);
            data.insert(QStringLiteral("errorData"), QVariant::fromValue(record));
        }
        logs.updateCompleteStatusInInLogFiles(error.isNull() ? 0 : 2,
                                              {{QStringLiteral("operationData"), data}});
    }

    static QString text(const QString &path)
    {
        QFile file(path);
        return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
    }

    static QString fileLine(const QString &path)
    {
        return QStringLiteral(" [Full Backup] [01-01-2026 10:00:00] File: %1 File size: 1 KB").arg(path);
    }
};
} // namespace

TEST_F(OperationLogs, TheDetailLogGrowsInChunksBetweenTheHeaderAndTheFooter)
{
    const auto logs = start();
    const QString path = logs->logsDataModel()->pathForDetailsLogFile();
    const QString header = text(path);
    EXPECT_TRUE(header.contains(QStringLiteral("\nUsername: carol")));
    EXPECT_TRUE(header.contains(QStringLiteral("Operation type: Interactive backup")));
    EXPECT_TRUE(
        header.endsWith(QStringLiteral("\n\nStart time: %1\n").arg(logs->logsDataModel()->startTime())));

    // Lines wait in memory until they fill a chunk of 51,200 characters.
    const QString line = fileLine(QStringLiteral("/data/") + QString(60, QLatin1Char('x')));
    int written = 0;
    while (text(path).size() == header.size() && written < 2000) {
        logs->updateProgressInLogsFileWithMsg(line, nullptr, false);
        ++written;
    }
    EXPECT_EQ(written, int(51200 / (line.size() + 1)) + 1);
    EXPECT_GE(text(path).size() - header.size(), 51200);

    finish(*logs);
    const QString all = text(path);
    EXPECT_EQ(all.count(QStringLiteral("File: /data/")), written);
    EXPECT_TRUE(all.contains(QStringLiteral("\n\nBackup operation completed successfully.\n\n")));
    EXPECT_TRUE(all.contains(QStringLiteral("Bandwidth throttle value: 100")));
    EXPECT_TRUE(all.endsWith(QStringLiteral("\n --------------------------------------------------\n\n")));
    // Each completion ends the error log with one newline.
    EXPECT_EQ(text(path + QStringLiteral("_info")), QStringLiteral("\n"));
    EXPECT_EQ(QFileInfo(path).permissions() & (QFile::WriteOther | QFile::WriteGroup | QFile::ReadOther), 0);
}

TEST_F(OperationLogs, ErrorsGoToTheInfoLogAndAnUnexpectedErrorIsNotRepeatedInTheFooter)
{
    const auto logs = start();
    QuarvelOperationErrorDataModel record;
    record.setErrorDescription(QStringLiteral("Error Info: [10:00] /data/a Reason: Permission denied"));
    logs->updateProgressInLogsFileWithMsg(QString(), &record, false);
    const QString info = logs->logsDataModel()->pathForDetailsLogFile() + QStringLiteral("_info");
    EXPECT_EQ(text(info), record.errorDescription() + QLatin1Char('\n'));

    finish(*logs, QStringLiteral("Some files had an Unexpected Error while backing up"));
    const QString all = text(logs->logsDataModel()->pathForDetailsLogFile());
    EXPECT_TRUE(all.contains(QStringLiteral("Backup operation failed.")));
    EXPECT_FALSE(all.contains(QStringLiteral("Unexpected Error")));
    EXPECT_EQ(text(info), record.errorDescription() + QStringLiteral("\n\n"));
}

TEST_F(OperationLogs, RetainedFilesLeaveTheDetailLogInBatches)
{
    const auto logs = start();
    const QString path = logs->logsDataModel()->pathForDetailsLogFile();
    QStringList files;
    for (int i = 0; i < 12; ++i)
        files << QStringLiteral("/data/f%1").arg(i);
    for (const QString &file : std::as_const(files))
        logs->updateProgressInLogsFileWithMsg(fileLine(file), nullptr, false);
    // Written out, so that the removal has lines to remove.
    logs->updateProgressInLogsFileWithMsg(fileLine(QStringLiteral("/data/kept")), nullptr, true);
    // "/data/f1" is also the start of "/data/f10" and "/data/f11": the match is literal.
    logs->removeSuccessFileEntries({QStringLiteral("/data/f1 "), QStringLiteral("/data/f2 ")});
    logs->updateProgressInLogsFileWithMsg(fileLine(QStringLiteral("/data/later")), nullptr, true);
    const QString after = text(path);
    EXPECT_FALSE(after.contains(QStringLiteral("File: /data/f1 ")));
    EXPECT_FALSE(after.contains(QStringLiteral("File: /data/f2 ")));
    EXPECT_TRUE(after.contains(QStringLiteral("File: /data/f10 ")));
    EXPECT_TRUE(after.contains(QStringLiteral("File: /data/later ")));
    EXPECT_TRUE(QuarvelOperationLogsControllerTestAccess::updateRetainEntries(*logs).isEmpty());
}

TEST_F(OperationLogs, TwoContinuousProtectionRunsOfADayShareOneLogNewestFirst)
{
    const auto first = start(2);
    first->updateProgressInLogsFileWithMsg(fileLine(QStringLiteral("/data/first")), nullptr, false);
    finish(*first);
    const auto second = start(2);
    second->updateProgressInLogsFileWithMsg(fileLine(QStringLiteral("/data/second")), nullptr, false);
    finish(*second);

    const QString path = second->logsDataModel()->pathForDetailsLogFile();
    EXPECT_EQ(path, first->logsDataModel()->pathForDetailsLogFile());
    EXPECT_TRUE(QFileInfo(path).fileName().startsWith(QLatin1Char(' ')));
    const QString all = text(path);
    EXPECT_EQ(all.count(QStringLiteral("Start time:")), 2);
    EXPECT_LT(all.indexOf(QStringLiteral("/data/second")), all.indexOf(QStringLiteral("/data/first")));
    // Each run's section is whole: its footer comes before the earlier run's header.
    EXPECT_LT(all.indexOf(QStringLiteral("--------------------------------------------------")),
              all.indexOf(QStringLiteral("/data/first")));
}
