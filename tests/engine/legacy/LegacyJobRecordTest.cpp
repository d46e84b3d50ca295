#include "engine/legacy/LegacyJobRecord.h"

#include <gtest/gtest.h>

#include <QDomDocument>

namespace {

LegacyJobRecord record(const QString &opType)
{
    LegacyJobRecord r;
    r.opType = opType;
    r.account = "acct";
    r.status = "Success";
    r.version = "Quarvel Version: 9.1";
    r.machine = "desk";
    r.startTime = "12/15/2026 09:00:00 am";
    r.now = QDateTime(QDate(2026, 12, 15), QTime(21, 5, 7));
    r.totalFiles = 7;
    r.inSync = 5;
    r.duration = "00:01:02";
    r.logFilePath = "/logs/Backup/12-15-2026-09-00-00";
    r.uploadedLog = "op.log";
    r.size = "1234";
    r.backedUpFiles = 7;
    return r;
}

QStringList childNames(const QDomElement &element)
{
    QStringList names;
    for (QDomElement e = element.firstChildElement(); !e.isNull(); e = e.nextSiblingElement())
        names << e.tagName();
    return names;
}

} // namespace

// Each kind of job's day record: its lines in their order, its operation code and its content.
TEST(LegacyJobRecord, EachKindOfJobsDayRecordHasItsLinesCodeAndContent)
{
    const QString line = "Ref : Username - acct!!!Quarvel Version: 9.1!!!Computer Name : desk!!!Success!!!";
    struct Case {
        QString opType;
        QString code;
        QStringList lines;
        QString content;
    };
    const QStringList head{"datetime", "uname", "status", "duration", "files", "filesinsync", "content", "optype"};
    const std::vector<Case> cases{
        {"Backup", "1", head + QStringList{"logfile", "logname", "size", "backedupfiles", "lpath"},
         line + "Backup Start Time : 12/15/2026 09:00:00 am!!!Backup End Time : 12/15/2026 09:05:07 PM!!!"
                "Files considered for Backup: 7!!!Files already present in your account: 5!!!"},
        {"Restore", "3", head + QStringList{"lpath", "logfile", "logname"},
         line + "Restore Start Time : 12/15/2026 09:00:00 AM!!!Restore End Time : 12/15/2026 09:05:07 PM!!!"
                "Files considered for Restore: 7!!!Files already present in the restore location: 5!!!"},
        {"Local Restore", "15", head + QStringList{"logfile", "logname"},
         line + "Local Restore Start Time : 12/15/2026 09:00:00 AM!!!Local Restore End Time : 12/15/2026 09:05:07 PM!!!"
                "Files considered for Local Restore: 7!!!Files already present in the restore location: 5!!!"},
        {"Local Backup", "13", head + QStringList{"logfile", "logname", "size", "backedupfiles"},
         line + "Local Backup Start Time : 12/15/2026 09:00:00 am!!!Local Backup End Time : 12/15/2026 09:05:07 PM!!!"
                "Files considered for Local Backup: 7!!!Files already present in your device: 5!!!"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.opType.toStdString());
        QDomDocument document;
        const QDomElement e = record(c.opType).dayRecord(document, "/x/LOGXML/12-15-2026.xml");
        EXPECT_EQ(childNames(e), c.lines);
        EXPECT_EQ(e.firstChildElement("optype").text(), c.code);
        EXPECT_EQ(e.firstChildElement("content").text(), c.content);
        EXPECT_EQ(e.firstChildElement("datetime").text(), "Dec 15, 2026 09:05:07 PM");
        EXPECT_EQ(e.firstChildElement("logname").text(), "12-15-2026");
        EXPECT_EQ(e.firstChildElement("duration").text(), "00:01:02");
    }
}

// The upload record of a backup: a storage account's already-present count is starred and
// explained; without that count it says 0; the counts not given are left out.
TEST(LegacyJobRecord, ABackupsUploadRecordCountsAsItsDetailsGiveThem)
{
    const QString line = "Ref : Username - acct!!!Quarvel Version: 9.1!!!Computer Name : desk!!!Success!!!Backup "
                         "Start Time : 12/15/2026 09:00:00 am!!!Backup End Time : 12/15/2026 09:05:07 PM!!!";
    const QString trash = "\n\n* If files are in Trash, they may be restored directly to the account if the files match "
                          "your backup set items during backup. These files will be included in the 'Files already "
                          "present' count.!!!\n";
    LegacyJobRecord::UploadDetails full;
    full.fileCount = "7";
    full.successCount = "2";
    full.successSize = "12 KB";
    full.alreadyPresent = "5";
    LegacyJobRecord::UploadDetails bare;
    bare.fileCount = "3";
    bare.successCount = "3";
    bare.failureCount = "1";
    const LegacyJobRecord r = record("Backup");
    EXPECT_EQ(r.uploadContent(full, true), line + "Files considered for backup: 7!!!\nFiles already present* in your "
                                                  "account: 5!!!\nFiles backed up now: 2 Size: 12 KB!!!\n" + trash);
    EXPECT_EQ(r.uploadContent(full, false), line + "Files considered for backup: 7!!!\nFiles already present in your "
                                                   "account: 5!!!\nFiles backed up now: 2 Size: 12 KB!!!\n");
    EXPECT_EQ(r.uploadContent(bare, true), line + "Files considered for backup: 3!!!\nFiles already present in your "
                                                  "account: 0!!!\nFiles backed up now: 3!!! \nFiles failed to backup: "
                                                  "1!!!\n");

    // The whole record, as the account's log folder keeps it.
    EXPECT_EQ(r.uploadRecord(bare, false),
              "<record><DateTime>2026-12-15 21:05:07</DateTime><uname>acct</uname><status>Success</status><content><!"
              "[CDATA[" + r.uploadContent(bare, false) +
                  "]]></content><optype>Interactive Backup</optype><lpath><![CDATA[op.log]]></lpath>        \n</record>"
                  "        \n");
    // A restore's content is the line alone, its kind as it stands; no log went up: "No File".
    LegacyJobRecord restore = record("Restore");
    restore.uploadedLog.clear();
    const QString restoreRecord = restore.uploadRecord({}, true);
    EXPECT_TRUE(restoreRecord.contains("<optype>Restore</optype><lpath><![CDATA[No File]]></lpath>"))
        << restoreRecord.toStdString();
    EXPECT_TRUE(restoreRecord.contains("Restore End Time : 12/15/2026 09:05:07 PM!!!]]></content>"))
        << restoreRecord.toStdString();
}

// Texts from outside (an account name, an error text) cannot break the upload record.
TEST(LegacyJobRecord, OutsideTextsStayInsideTheirElements)
{
    LegacyJobRecord r = record("Backup");
    r.account = "a<b>&c";
    r.status = "Failure";
    r.uploadedLog = "x]]>y";
    QDomDocument document;
    ASSERT_TRUE(bool(document.setContent("<records>" + r.uploadRecord({}, false) + "</records>")));
    const QDomElement e = document.documentElement().firstChildElement("record");
    EXPECT_EQ(e.firstChildElement("uname").text(), "a<b>&c");
    EXPECT_EQ(e.firstChildElement("lpath").text(), "x]]>y");
    EXPECT_TRUE(e.firstChildElement("content").text().startsWith("Ref : Username - a<b>&c!!!"));
}
