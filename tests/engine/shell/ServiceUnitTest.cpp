#include "tests/support/TestApplication.h"

#include <QCoreApplication>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QRegularExpression>
#include <QStandardPaths>

#include <gtest/gtest.h>

namespace {

// The unit of this build: systemd finds nothing to complain of in it, it always restarts the
// engine, and it opens nothing to everyone.
TEST(ServiceUnitTest, SystemdAcceptsTheEngineUnit)
{
    const std::unique_ptr<QCoreApplication> app = applicationUnlessRunning();
    const QString analyze = QStandardPaths::findExecutable("systemd-analyze");
    if (analyze.isEmpty())
        GTEST_SKIP() << "systemd-analyze is not installed (Debian package systemd)";
    const QString unit = QCoreApplication::applicationDirPath() + "/../share/systemd/ZazivurAvevez.service";
    ASSERT_TRUE(QFileInfo::exists(unit)) << unit.toStdString();
    QFile file(unit);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QString text = QString::fromUtf8(file.readAll());
    EXPECT_TRUE(text.contains("\nRestart=always\n"));
    EXPECT_TRUE(text.contains("\nStateDirectory=Quarvel\n"));
    EXPECT_TRUE(text.contains("\nLogsDirectory=Quarvel\n"));
    EXPECT_FALSE(text.contains("0777"));
    EXPECT_FALSE(text.contains("Mode=0775"));
    const QString engine = QCoreApplication::applicationDirPath() + "/../bin/ZazivurAvevez";
    if (!QFileInfo(engine).isExecutable())
        GTEST_SKIP() << "the engine of this build is not built yet: " << engine.toStdString();

    QProcess verify;
    verify.setProcessChannelMode(QProcess::MergedChannels);
    verify.start(analyze, {"verify", unit});
    ASSERT_TRUE(verify.waitForFinished(60000));
    const QString output = QString::fromUtf8(verify.readAll());
    EXPECT_EQ(verify.exitCode(), 0) << output.toStdString();
    // A value systemd ignores is only a warning line naming the unit.
    EXPECT_FALSE(output.contains("ZazivurAvevez.service")) << output.toStdString();

    // The sandbox keeps systemd's exposure rating of the root engine in its "OK" band (below 5;
    // without it the unit rates 9.4, "UNSAFE").
    QProcess security;
    security.setProcessChannelMode(QProcess::MergedChannels);
    security.start(analyze, {"security", "--offline=true", "--no-pager", unit});
    ASSERT_TRUE(security.waitForFinished(60000));
    const QString rating = QString::fromUtf8(security.readAll());
    const QRegularExpressionMatch level =
        QRegularExpression(QStringLiteral("Overall exposure level for ZazivurAvevez.service: ([0-9.]+)")).match(rating);
    ASSERT_TRUE(level.hasMatch()) << rating.toStdString();
    EXPECT_LT(level.captured(1).toDouble(), 5.0) << rating.toStdString();
}

} // namespace
