// The stand-in engine's two check runs: the checksum check of dedup accounts, which links a file
// whose content the account holds, and the modification-date check, which says which files the
// account holds unchanged. Their answers are read with the client's own record parser.
#include "tests/support/QtPrinters.h"
#include "tests/standins/StandinHarness.h"
#include "tests/support/TestFiles.h"
#include "common/utility/DedupChecksumData.h"
#include "common/utility/ZPSYNCParser.h"

#include <QCryptographicHash>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <gtest/gtest.h>

namespace {

void writeFile(const QString &path, const QByteArray &content, qint64 mtimeMs)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    file.write(content);
    // Written out first: a later flush would set the time anew.
    ASSERT_TRUE(file.flush());
    ASSERT_TRUE(file.setFileTime(QDateTime::fromMSecsSinceEpoch(mtimeMs), QFileDevice::FileModificationTime));
}

QString dedupLine(const QString &path, const QString &checksum, qint64 seconds, qint64 size, const QString &seek)
{
    auto pad = [](qint64 n) { return QString::number(n).rightJustified(20, QLatin1Char('0')); };
    return QStringLiteral("%1:%2$%3$%4$f%5$d%5$p%5").arg(path, checksum, pad(seconds), pad(size), seek);
}

QString md5Of(const QByteArray &bytes)
{
    return QString::fromLatin1(QCryptographicHash::hash(bytes, QCryptographicHash::Md5).toHex());
}

// Each answer line as the client reads it, by path.
QMap<QString, DedupChecksumData> answers(const QStringList &lines)
{
    QMap<QString, DedupChecksumData> byPath;
    for (const QString &line : lines) {
        EXPECT_GE(line.size(), 76) << line.toStdString();
        DedupChecksumData record;
        EXPECT_EQ(ZPSYNCParser::ParseLineStr(line, &record, 0), 0) << line.toStdString();
        byPath.insert(record.fname.value_or(QString()), record);
    }
    return byPath;
}

} // namespace

TEST(QvornChecks, ChecksumCheckLinksHeldContentAndAnswersTheRestAsMissing)
{
    StandinHarness::ensureApplication();
    StandinHarness h;
    ASSERT_TRUE(h.startService());
    h.createAccount(QStringLiteral("bob"), QStringLiteral("pw"), 1);
    const QString password = h.secretFile(QStringLiteral("pw"), QStringLiteral("pw"));
    const QString key = h.secretFile(QStringLiteral("key"), QStringLiteral("any"));
    const QString original = h.path(QStringLiteral("src/photo.jpg"));
    const QByteArray bytes = "the photo's bytes, stored once";
    writeFile(original, bytes, 1577934245000);
    const QString md5 = md5Of(bytes);
    const QString copy = QStringLiteral("/Users/bob/copy of photo.jpg");
    const QString unknown = QStringLiteral("/Users/bob/new.bin");
    const QStringList check{QStringLiteral("--encode"), QStringLiteral("--port=%1").arg(h.port()),
                            QStringLiteral("--dedup-check"),
                            QStringLiteral("--files-from=") +
                                h.writeList(QStringLiteral("checksumLink0.txt"),
                                            {dedupLine(copy, md5, 1600000000, bytes.size(), "2"),
                                             dedupLine(unknown, QString(32, QLatin1Char('f')), 1, 5, "3")}),
                            QStringLiteral("bob@127.0.0.1::home/"), QStringLiteral("--password-file=") + password,
                            QStringLiteral("--pvt-key=") + key};
    // Before any computer has backed up, the account holds nothing.
    StandinHarness::EngineRun run = h.runEngine(check, 30000, QStringLiteral("qvornutil-dedup"));
    ASSERT_EQ(run.exitCode, 0) << run.errText().toStdString();
    ASSERT_EQ(run.outLines.size(), 2);
    for (const QString &line : run.outLines)
        EXPECT_TRUE(line.contains(QStringLiteral("status=\"FAILURE\""))) << line.toStdString();

    run = h.runEngine(
        {QStringLiteral("--files-from=") +
             h.writeList(QStringLiteral("File_0"), {dedupLine(original, md5, 1577934245, bytes.size(), "1")}),
         QStringLiteral("--relative"), QStringLiteral("--xml-output"), QStringLiteral("--encode"),
         QStringLiteral("--password-file=") + password, QStringLiteral("--device-id=DEV1"),
         QStringLiteral("--nick-name=Mac"), QStringLiteral("--port=%1").arg(h.port()), QStringLiteral("/"),
         QStringLiteral("bob@127.0.0.1::home")},
        30000, QStringLiteral("qvornutil-dedup"));
    ASSERT_EQ(run.exitCode, 0) << run.errText().toStdString();

    // The client's nine arguments: no computer is named, the account's only one is meant.
    run = h.runEngine(check, 30000, QStringLiteral("qvornutil-dedup"));
    ASSERT_EQ(run.exitCode, 0) << run.errText().toStdString();
    EXPECT_TRUE(run.errLines.isEmpty()) << run.errText().toStdString();
    const auto byPath = answers(run.outLines);
    ASSERT_EQ(byPath.size(), 2);
    const DedupChecksumData held = byPath.value(copy);
    EXPECT_EQ(held.status, QString("SUCCESS"));
    EXPECT_EQ(held.checksum, md5);
    EXPECT_EQ(held.mdt, QString("1600000000"));
    EXPECT_EQ(held.fileSize, QString::number(bytes.size()));
    EXPECT_EQ(held.fileSeekID, QString("f2"));
    EXPECT_EQ(held.folderSeekID, QString("d2"));
    EXPECT_EQ(held.fullPathSeekID, QString("p2"));
    EXPECT_EQ(byPath.value(unknown).status, QString("FAILURE"));
    EXPECT_EQ(byPath.value(unknown).fullPathSeekID, QString("p3"));

    // The held one is now on the computer's account, with its own date, without an upload.
    const QString into = h.path(QStringLiteral("restored"));
    run = h.runEngine({QStringLiteral("--files-from=") + h.writeList(QStringLiteral("File_1"), {copy}),
                       QStringLiteral("--no-relative"), QStringLiteral("--type"), QStringLiteral("--encode"),
                       QStringLiteral("--password-file=") + password, QStringLiteral("--device-id=DEV1"),
                       QStringLiteral("--port=%1").arg(h.port()), QStringLiteral("bob@127.0.0.1::home//"), into});
    ASSERT_EQ(run.exitCode, 0) << run.errText().toStdString();
    EXPECT_EQ(TestFiles::readOrMissing(into + QStringLiteral("/copy of photo.jpg")), bytes);
    EXPECT_EQ(QFileInfo(into + QStringLiteral("/copy of photo.jpg")).lastModified().toSecsSinceEpoch(), 1600000000);

    // With a second computer the check cannot tell whose files they are.
    run = h.runEngine({QStringLiteral("--files-from=") + h.writeList(QStringLiteral("File_2"), {original}),
                       QStringLiteral("--relative"), QStringLiteral("--xml-output"), QStringLiteral("--encode"),
                       QStringLiteral("--password-file=") + password, QStringLiteral("--device-id=DEV2"),
                       QStringLiteral("--port=%1").arg(h.port()), QStringLiteral("/"),
                       QStringLiteral("bob@127.0.0.1::home")},
                      30000, QStringLiteral("qvornutil-dedup"));
    ASSERT_EQ(run.exitCode, 0) << run.errText().toStdString();
    run = h.runEngine(check, 30000, QStringLiteral("qvornutil-dedup"));
    EXPECT_EQ(run.exitCode, 5);
    EXPECT_TRUE(run.errText().contains(QStringLiteral("@ERROR: failed to get the device information")))
        << run.errText().toStdString();
    EXPECT_TRUE(run.outLines.isEmpty());
    // Nor can a restore that names no computer.
    run =
        h.runEngine({QStringLiteral("--files-from=") + h.writeList(QStringLiteral("File_3"), {copy}),
                     QStringLiteral("--no-relative"), QStringLiteral("--type"), QStringLiteral("--encode"),
                     QStringLiteral("--password-file=") + password, QStringLiteral("--port=%1").arg(h.port()),
                     QStringLiteral("bob@127.0.0.1::home//"), h.path(QStringLiteral("restored-again"))});
    EXPECT_EQ(run.exitCode, 5);
    EXPECT_TRUE(run.errText().contains(QStringLiteral("@ERROR: failed to get the device information")))
        << run.errText().toStdString();
}

TEST(QvornChecks, DateCheckAnswersWhichFilesTheAccountHoldsUnchanged)
{
    StandinHarness::ensureApplication();
    StandinHarness h;
    ASSERT_TRUE(h.startService());
    h.createAccount(QStringLiteral("ann"), QStringLiteral("pw"));
    const QString password = h.secretFile(QStringLiteral("pw"), QStringLiteral("pw"));
    const QString key = h.secretFile(QStringLiteral("key"), QStringLiteral("any"));
    const QString file = h.path(QStringLiteral("src/a.txt"));
    writeFile(file, "alpha", 1577934245000);
    StandinHarness::EngineRun run =
        h.runEngine({QStringLiteral("--files-from=") + h.writeList(QStringLiteral("File_0"), {file}),
                     QStringLiteral("--relative"), QStringLiteral("--xml-output"), QStringLiteral("--encode"),
                     QStringLiteral("--password-file=") + password, QStringLiteral("--port=%1").arg(h.port()),
                     QStringLiteral("/"), QStringLiteral("ann@127.0.0.1::home")});
    ASSERT_EQ(run.exitCode, 0) << run.errText().toStdString();

    const QString gone = h.path(QStringLiteral("src/never sent.txt"));
    const QString list = h.writeList(QStringLiteral("mdtCheck-0.txt"),
                                     {dedupLine(file, QStringLiteral("NA"), 1577934245, 5, "1"),
                                      dedupLine(gone, QStringLiteral("NA"), 1577934245, 5, "2")});
    const QString changedList = h.writeList(QStringLiteral("mdtCheck-1.txt"),
                                            {dedupLine(file, QStringLiteral("NA"), 1577934246, 5, "1"),
                                             dedupLine(file, QStringLiteral("NA"), 1577934245, 6, "1")});
    // The enumeration's twelve arguments, with no proxy (an empty argument).
    auto mdtRun = [&](const QString &input) {
        return h.runEngine({QStringLiteral("--encode"), QStringLiteral("--xml-output"),
                            QStringLiteral("--port=%1").arg(h.port()), QStringLiteral("--mdt-check"),
                            QStringLiteral("--device-id=DEV1"), QStringLiteral("--files-from=") + input, QString(),
                            QStringLiteral("ann@127.0.0.1::home/"), QStringLiteral("--password-file=") + password,
                            QStringLiteral("--pvt-key=") + key});
    };
    run = mdtRun(list);
    ASSERT_EQ(run.exitCode, 0) << run.errText().toStdString();
    EXPECT_TRUE(run.errLines.isEmpty()) << run.errText().toStdString();
    auto byPath = answers(run.outLines);
    ASSERT_EQ(byPath.size(), 2);
    EXPECT_EQ(byPath.value(file).status, QString("SUCCESS"));
    EXPECT_EQ(byPath.value(file).checksum, QString("NA"));
    EXPECT_EQ(byPath.value(file).mdt, QString("1577934245"));
    EXPECT_EQ(byPath.value(gone).status, QString("FAILURE"));

    // Another date or another size is a change.
    run = mdtRun(changedList);
    ASSERT_EQ(run.exitCode, 0) << run.errText().toStdString();
    ASSERT_EQ(run.outLines.size(), 2);
    for (const QString &line : run.outLines)
        EXPECT_TRUE(line.contains(QStringLiteral("status=\"FAILURE\""))) << line.toStdString();
}
