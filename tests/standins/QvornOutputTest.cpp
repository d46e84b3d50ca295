#include "tests/support/QtPrinters.h"
#include "standins/qvornutil/QvornControl.h"
#include "standins/qvornutil/QvornSecret.h"
#include "standins/qvornutil/QvornTransferLine.h"
#include "common/utility/FileTransferData.h"
#include "common/utility/ZPSYNCParser.h"

#include <QDateTime>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <cstdio>
#include <functional>
#include <thread>

TEST(QvornTransferLine, ElementLinesAreEncodedAndLongEnoughForTheClient)
{
    QvornTransferLine line;
    line.set(QStringLiteral("per"), QStringLiteral("100"));
    line.set(QStringLiteral("fname"), QStringLiteral("a&b \"c\" <d> it's\nx"));
    const QString element = line.toElement();
    EXPECT_TRUE(element.startsWith(QLatin1String("<item per=\"100\" fname=\"")));
    EXPECT_TRUE(element.contains(QLatin1String("a&amp;b &quot;c&quot; &lt;d&gt; it&apos;s&#10;x\"")));
    EXPECT_TRUE(element.endsWith(QLatin1String("/>")));
    EXPECT_FALSE(element.contains(QLatin1Char('\n')));

    QvornTransferLine shortLine;
    shortLine.set(QStringLiteral("fname"), QStringLiteral("a"));
    EXPECT_GE(shortLine.toElement().size(), QvornTransferLine::kMinimumLength);
    EXPECT_TRUE(shortLine.toElement().endsWith(QLatin1String("/>")));
}

TEST(QvornTransferLine, BracketedLinesCarryTheTenProgressColumns)
{
    QvornTransferLine line;
    line.set(QStringLiteral("size"), QStringLiteral("1234"));
    line.set(QStringLiteral("per"), QStringLiteral("100"));
    line.set(QStringLiteral("trf_type"), QStringLiteral("FULL"));
    line.set(QStringLiteral("fname"), QStringLiteral("Users/a/x]y.txt"));
    const QString text = line.toBracketed();
    EXPECT_GE(text.size(), QvornTransferLine::kMinimumLength);
    EXPECT_TRUE(text.startsWith(QLatin1String("[              ][          1234]")));
    EXPECT_TRUE(text.endsWith(QLatin1String("[FULL][Users/a/x]y.txt]")));
    // The engine's reader takes every column where it stands, the name with its "]".
    FileTransferData record;
    ASSERT_EQ(ZPSYNCParser::ParseLineStr(text, &record, 0), 0);
    EXPECT_EQ(record.size().trimmed(), QStringLiteral("1234"));
    EXPECT_EQ(record.per(), QStringLiteral("100"));
    EXPECT_EQ(record.trf_type(), QStringLiteral("FULL"));
    EXPECT_EQ(record.fname(), QStringLiteral("Users/a/x]y.txt"));
}

TEST(QvornSecret, EncodedFilesGiveTheSecretBack)
{
    const QString secret = QStringLiteral("pässwörd with spaces & $igns");
    EXPECT_NE(QvornSecret::encode(secret), secret);
    EXPECT_EQ(QvornSecret::decode(QvornSecret::encode(secret)), secret);
    EXPECT_EQ(QvornSecret::decode(QStringLiteral("plain")), QStringLiteral("plain"));

    QTemporaryDir dir;
    QFile file(dir.filePath(QStringLiteral("pw")));
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(QvornSecret::encode(secret).toUtf8() + "\r\n");
    file.close();
    QString value;
    ASSERT_TRUE(QvornSecret::readFile(file.fileName(), true, &value));
    EXPECT_EQ(value, secret);
    ASSERT_TRUE(QvornSecret::readFile(file.fileName(), false, &value));
    EXPECT_EQ(value, QvornSecret::encode(secret));
    EXPECT_FALSE(QvornSecret::readFile(dir.filePath(QStringLiteral("none")), true, &value));
}

namespace {
void writeFile(const QString &path, const QByteArray &text)
{
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    file.write(text);
}
} // namespace

TEST(QvornControl, PauseLastsUntilTheThrottleFileChangesAndCancelEndsIt)
{
    QTemporaryDir dir;
    const QString cancel = dir.filePath(QStringLiteral("intCancel"));
    const QString throttle = dir.filePath(QStringLiteral("ZPThrottle"));
    writeFile(cancel, "1");
    writeFile(throttle, "-1");
    const QvornControl control(cancel, throttle);
    EXPECT_FALSE(control.cancelled());
    EXPECT_EQ(control.throttle(), -1);

    QElapsedTimer timer;
    timer.start();
    std::thread resume([&]() {
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        writeFile(throttle, "100");
    });
    EXPECT_TRUE(control.waitWhilePaused());
    resume.join();
    EXPECT_GE(timer.elapsed(), 250);

    writeFile(throttle, "-1");
    std::thread stop([&]() {
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
        writeFile(cancel, "3\n");
    });
    timer.restart();
    EXPECT_FALSE(control.waitWhilePaused());
    stop.join();
    EXPECT_LT(timer.elapsed(), 2000);
    EXPECT_TRUE(control.cancelled());

    EXPECT_EQ(QvornControl::bytesPerSecond(0), 0.0);
    EXPECT_NEAR(QvornControl::bytesPerSecond(100), 32765.0 * 1024, 1.0);
    // The storage engine's pace: the whole line at 100 percent, a share of the rsync scale below.
    EXPECT_EQ(QvornControl::pacedBytesPerSecond(100), 0.0);
    EXPECT_EQ(QvornControl::pacedBytesPerSecond(250), 0.0);
    EXPECT_NEAR(QvornControl::pacedBytesPerSecond(99), 99 * 327.65 * 1024, 1.0);
    EXPECT_NEAR(QvornControl::pacedBytesPerSecond(25), 25 * 327.65 * 1024, 1.0);
    EXPECT_EQ(QvornControl::pacedBytesPerSecond(0), 0.0);
    EXPECT_EQ(QvornControl(QString(), QString()).throttle(), 0);
}

// Each way a client may write a control file is seen by the very next check, however soon.
TEST(QvornControl, EveryWayOfWritingAControlFileIsSeenAtTheNextCheck)
{
    QTemporaryDir dir;
    QTemporaryDir elsewhere;
    const QString cancel = dir.filePath(QStringLiteral("intCancel"));
    const QString throttle = dir.filePath(QStringLiteral("ZPThrottle"));
    const QString linked = elsewhere.filePath(QStringLiteral("real-throttle"));
    writeFile(cancel, "1");
    writeFile(throttle, "0");
    const QvornControl control(cancel, throttle);
    ASSERT_EQ(control.throttle(), 0);
    ASSERT_FALSE(control.cancelled());

    const struct {
        const char *how;
        std::function<void(const QString &path, const QByteArray &text)> write;
    } ways[] = {
        {"in place", [](const QString &path, const QByteArray &text) { writeFile(path, text); }},
        {"renamed over it",
         [](const QString &path, const QByteArray &text) {
             writeFile(path + QStringLiteral(".new"), text);
             ASSERT_EQ(::rename(QFile::encodeName(path + QStringLiteral(".new")).constData(),
                                QFile::encodeName(path).constData()),
                       0);
         }},
        {"removed and made again",
         [](const QString &path, const QByteArray &text) {
             QFile::remove(path);
             writeFile(path, text);
         }},
        // A link's target lies where the watch on the control file's folder sees nothing.
        {"through a link to another folder",
         [&linked](const QString &path, const QByteArray &text) {
             if (!QFileInfo(path).isSymLink()) {
                 QFile::remove(path);
                 ASSERT_TRUE(QFile::link(linked, path));
             }
             writeFile(linked, text);
         }},
    };
    int value = 10;
    for (const auto &way : ways) {
        SCOPED_TRACE(way.how);
        // The same length as before: a change is not told by its size.
        way.write(throttle, QByteArray::number(++value));
        EXPECT_EQ(control.throttle(), value);
        way.write(throttle, "-1");
        EXPECT_EQ(control.throttle(), -1);
        way.write(throttle, QByteArray::number(++value));
        EXPECT_EQ(control.throttle(), value);
    }
    for (const auto &way : ways) {
        SCOPED_TRACE(way.how);
        way.write(cancel, "3");
        EXPECT_TRUE(control.cancelled());
        way.write(cancel, "1");
        EXPECT_FALSE(control.cancelled());
    }
    // Other files of the folder (the run's own output) change nothing.
    writeFile(dir.filePath(QStringLiteral("OutData_0.txt")), "line\n");
    EXPECT_FALSE(control.cancelled());
}

// Listing times name the second the date falls in, in the computer's zone, asked once or again.
TEST(QvornTransferLine, TimeTextsNameTheSecondOfTheDate)
{
    for (const qint64 ms : {qint64(1577934245123), qint64(1577934245999), qint64(1577934246000), qint64(0),
                            qint64(-1), qint64(-1500), qint64(1720000000500)}) {
        const QString expected =
            QDateTime::fromMSecsSinceEpoch(ms).toString(QStringLiteral("yyyy/MM/dd HH:mm:ss"));
        EXPECT_EQ(QvornTransferLine::timeText(ms), expected) << ms;
        EXPECT_EQ(QvornTransferLine::timeText(ms), expected) << ms;
    }
}
