// The system-information file a refresh writes into the account's session-upload folder.
#include "tests/engine/listing/ListingTestSupport.h"

#include "engine/listing/ListingSystemInfo.h"

#include <QFile>

class ListingSystemInfoTest : public ListingFixture {
protected:
    QString sessionFolder(const QString &computer) const
    {
        return ZPLocalizedString(QStringLiteral("ApplicationRootFolderPath")) +
               QStringLiteral("/ann/SessionUpload/%1/").arg(computer);
    }
    static QByteArray bytes(const QString &path)
    {
        QFile file(path);
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<missing>");
    }
};

TEST_F(ListingSystemInfoTest, TheXmlAndItsNameAreWrittenAndHandedToTheUploaderOnlyAfterABackup)
{
    const QString state = ZPLocalizedString(QStringLiteral("MultiplePCStateFilePath"));
    QDir().mkpath(QFileInfo(state).path());
    ASSERT_TRUE(PropertyList::write(
        state,
        QVariantMap{{QStringLiteral("ann"),
                     QVariantMap{{QStringLiteral("EnableMultipleMacBackupKey"), QStringLiteral("1")},
                                 {QStringLiteral("MultipleMacFolderName"), QStringLiteral("Office")}}}}));
    QStringList uploads;
    const auto upload = [&](const QString &account, const QVariantMap &record) {
        uploads << account << record.value(QStringLiteral("Server Path")).toString()
                << record.value(QStringLiteral("Seesion file")).toString();
    };
    // No backup time yet: nothing is written or uploaded.
    EXPECT_FALSE(ListingSystemInfo::SystemInfoUpdate(QStringLiteral("ann"), upload));
    EXPECT_TRUE(uploads.isEmpty());

    const QString folder = sessionFolder(QStringLiteral("Office"));
    QDir().mkpath(folder);
    QFile time(folder + QStringLiteral("BackupTime.txt"));
    ASSERT_TRUE(time.open(QIODevice::WriteOnly));
    time.write("12/14/2026 10:00 AM\n");
    time.close();
    ASSERT_TRUE(PropertyList::write(folder + QStringLiteral("FileCountInfo.plist"),
                                    QVariantMap{{QStringLiteral("totalSize"), QStringLiteral("1.5 GB")},
                                                {QStringLiteral("FileCount"), 12},
                                                {QStringLiteral("FailureCount"), 1}}));
    const auto written = ListingSystemInfo::SystemInfoUpdate(QStringLiteral("ann"), upload);
    ASSERT_TRUE(written);
    EXPECT_EQ(
        bytes(folder + QStringLiteral("Office.xml")),
        QByteArray(
            "<?xml version=\"1.0\" encoding=\"utf-8\" ?> <machinedetails> <QuotaSize>1.5 GB</QuotaSize> "
            "<LastBackup>12/14/2026 10:00 AM</LastBackup> <FileCount>12</FileCount>"
            "<FailureCount>1</FailureCount></machinedetails>"));
    EXPECT_EQ(bytes(folder + QStringLiteral("SystemInfoUpdate.txt")), QByteArray("/Office.xml"));
    EXPECT_EQ(uploads,
              QStringList({QStringLiteral("ann"), QStringLiteral("/backup_restore_logs_do_not_delete/Office"),
                           folder + QStringLiteral("SystemInfoUpdate.txt")}));
}
