#include "tests/support/TestBundle.h"

#include "app/restore/RestoreListingNodes.h"
#include "app/restore/RestoreRequest.h"
#include "common/platform/SystemLocations.h"
#include "app/restore/RestoreSummary.h"
#include "app/restore/VornRestoreListing.h"

#include <gtest/gtest.h>

namespace {

const QString kType = QStringLiteral("operationType");
const QString kDetailed = QStringLiteral("operationDetailedType");
const QString kData = QStringLiteral("operationData");

TEST(RestoreRequest, EachTypeBuildsItsDetails)
{
    struct Case {
        int type;
        bool local, localSearch, newDB;
        bool built;
        int operationType, detailed;
        QVariantMap data;
    };
    const QVariantMap version{{QStringLiteral("versionRestoreType"), 0}, {QStringLiteral("versionForRestore"), 4}};
    const Case cases[] = {
        {0, false, false, false, true, 2, 6, version},
        {0, true, false, false, true, 3, 6, version},
        {1, false, false, false, false, 0, 0, {}},
        {2, false, false, false, false, 0, 0, {}},
        {4, false, false, false, true, 2, 3, {}},
        {5, false, false, false, true, 2, 3, {}},
        {5, false, false, true, true, 2, 3, {{QStringLiteral("newDBVorn"), QStringLiteral("1")}}},
        {6, false, false, false, true, 2, 4, {}},
        {7, false, true, false, true, 3, 11, {}},
        {8, false, false, false, false, 0, 0, {}},
        {9, false, false, false, false, 0, 0, {}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.type);
        RestoreRequest::Context context;
        context.localDisk = c.local;
        context.localSearch = c.localSearch;
        context.newDBVorn = c.newDB;
        context.selectedTag = 4;
        const std::optional<QVariantMap> details = RestoreRequest::detailsForType(c.type, context);
        ASSERT_EQ(details.has_value(), c.built);
        if (!c.built)
            continue;
        EXPECT_EQ(details->value(kType).toInt(), c.operationType);
        EXPECT_EQ(details->value(kDetailed).toInt(), c.detailed);
        EXPECT_EQ(details->value(kData).toMap(), c.data);
    }
    // The restore button's request is filled entirely by the completion.
    EXPECT_EQ(RestoreRequest::detailsForType(3, {}), QVariantMap());
}

TEST(RestoreRequest, CompletionAddsDestinationSourceSnapshotAndDevice)
{
    RestoreRequest::Context context;
    context.restoreLocation = QStringLiteral("/home/alice/Quarvel Restore");
    QVariantMap plain = RestoreRequest::complete({}, RestoreRequest::kStart, context);
    EXPECT_EQ(plain.value(kType).toInt(), 2);
    EXPECT_EQ(plain.value(kDetailed).toInt(), 2);
    EXPECT_EQ(plain.value(QStringLiteral("actionType")).toInt(), 0);
    EXPECT_EQ(plain.value(kData).toMap(),
              (QVariantMap{{QStringLiteral("restoreLocation"), context.restoreLocation}}));

    context.localDisk = true;
    context.localVolume = QStringLiteral("STICK");
    const QVariantMap local = RestoreRequest::complete({}, RestoreRequest::kStart, context);
    EXPECT_EQ(local.value(kType).toInt(), 3);
    EXPECT_EQ(local.value(kDetailed).toInt(), 10);
    // The drive where this system mounts it (no drive of that name is mounted here), as the local
    // backup that wrote it names it.
    EXPECT_EQ(local.value(kData).toMap().value(QStringLiteral("localBackupDestination")).toString(),
              SystemLocations::volumesRoot() + QStringLiteral("/STICK"));

    // A snapshot of a dedup account is a snapshot restore whatever type was asked for.
    RestoreRequest::Context dedup;
    dedup.dedup = true;
    dedup.snapshot = true;
    dedup.endDate = QStringLiteral("01-02-2026 10:00:00");
    dedup.deviceId = QStringLiteral("5c0bABCD5c0b");
    dedup.nickName = QStringLiteral("desk");
    const QVariantMap search = RestoreRequest::complete(*RestoreRequest::detailsForType(6, dedup), 0, dedup);
    EXPECT_EQ(search.value(kDetailed).toInt(), 5);
    const QVariantMap data = search.value(kData).toMap();
    EXPECT_FALSE(data.value(QStringLiteral("snapShotEndDate")).toString().isEmpty());
    EXPECT_EQ(data.value(QStringLiteral("deviceID")).toString(), dedup.deviceId);
    EXPECT_EQ(data.value(QStringLiteral("nickName")).toString(), QStringLiteral("desk"));

    // Given details keep their own destination.
    const QVariantMap given{{kType, 2},
                            {kDetailed, 2},
                            {kData, QVariantMap{{QStringLiteral("restoreLocation"), QStringLiteral("/tmp/drop")}}}};
    EXPECT_EQ(RestoreRequest::complete(given, 0, {}).value(kData).toMap().value(QStringLiteral("restoreLocation")),
              QStringLiteral("/tmp/drop"));
}

TEST(RestoreRequest, LineBreaksAndNulAnywhereAreFound)
{
    EXPECT_TRUE(RestoreRequest::unsafeValue({{QStringLiteral("a"), QStringLiteral("fine")}}).isEmpty());
    const QVariantMap nested{{kData, QVariantMap{{QStringLiteral("restoreSetDictionary"),
                                                  QVariantMap{{QStringLiteral("/a\nb"), true}}}}}};
    EXPECT_FALSE(RestoreRequest::unsafeValue(nested).isEmpty());
    const QVariantMap inList{{QStringLiteral("l"), QVariantList{QVariantMap{{QStringLiteral("FileName"),
                                                                               QStringLiteral("x\ry")}}}}};
    EXPECT_FALSE(RestoreRequest::unsafeValue(inList).isEmpty());
    EXPECT_FALSE(RestoreRequest::unsafeValue({{QStringLiteral("n"), QString(QChar(0))}}).isEmpty());
}

TEST(RestoreRequest, DedupDeviceLosesFourCharactersAtEachEndForTheWebApi)
{
    EXPECT_EQ(VornRestoreListing::restDeviceId(QStringLiteral("5c0b12345c0b")), QStringLiteral("1234"));
    // Only the ends go, never every occurrence of the marker.
    EXPECT_EQ(VornRestoreListing::restDeviceId(QStringLiteral("5c0bA5c0bB5c0b")), QStringLiteral("A5c0bB"));
    EXPECT_EQ(VornRestoreListing::restDeviceId(QStringLiteral("short")), QString());
    RestoreListing::Request request;
    EXPECT_TRUE(VornRestoreListing::usesRest(request, false));
    EXPECT_FALSE(VornRestoreListing::usesRest(request, true));
    request.signInListing = true;
    EXPECT_FALSE(VornRestoreListing::usesRest(request, false));
    request.signInListing = false;
    request.source = RestoreListing::Source::LocalDevice;
    EXPECT_FALSE(VornRestoreListing::usesRest(request, false));
}

TEST(RestoreSummary, LinesInOrder)
{
    TestBundle bundle{MainBundle::Application::Windowed};
    QVariantMap stats{{QStringLiteral("startTime"), QStringLiteral("12-15-2026 10:00:00 am")},
                      {QStringLiteral("endTime"), QStringLiteral("12-15-2026 10:01:00 am")},
                      {QStringLiteral("fileCountConsideredForEngine"), 5},
                      {QStringLiteral("fileCountSyncForEngine"), 2},
                      {QStringLiteral("fileCountSuccessForEngine"), 3},
                      {QStringLiteral("totalBackedUpFileSizeForEngine"), 1024},
                      {QStringLiteral("fileCountFailureForEngine"), 0}};
    const QStringList lines = RestoreSummary::text(stats).split(QLatin1Char('\n'));
    ASSERT_GE(lines.size(), 6);
    EXPECT_EQ(lines.at(0), QStringLiteral("Start Time: 12-15-2026 10:00:00 AM "));
    EXPECT_EQ(lines.at(1), QStringLiteral("End  Time: 12-15-2026 10:01:00 am "));
    EXPECT_EQ(lines.at(2), QString());
    EXPECT_EQ(lines.at(3), QStringLiteral("Files considered for restore: 5 "));
    EXPECT_EQ(lines.at(4), QStringLiteral("Files already present in the restore location: 2 "));
    EXPECT_TRUE(lines.at(5).startsWith(QStringLiteral("Files restored now: 3, Size: "))) << lines.at(5).toStdString();
    EXPECT_FALSE(RestoreSummary::text(stats).contains(QStringLiteral("failed")));

    stats.insert(QStringLiteral("fileCountFailureForEngine"), 1);
    stats.insert(QStringLiteral("errorString"), QStringLiteral("\nDisk full"));
    const QString failed = RestoreSummary::text(stats);
    EXPECT_TRUE(failed.endsWith(QStringLiteral("Files failed to restore: 1\nDisk full"))) << failed.toStdString();
}

RestoreListingNodes::Input listing(const QString &folder, bool checked, const QStringList &set,
                                   const QSet<QString> &checkedPaths = {})
{
    RestoreListingNodes::Input input;
    input.folder = folder;
    input.folderChecked = checked;
    input.restoreSet = set;
    input.checkedPaths = checkedPaths;
    auto record = [&](const QString &name, const char *type, const char *size) {
        return QVariantMap{{QStringLiteral("FileName"), folder + QStringLiteral("/") + name},
                           {QStringLiteral("FileType"), QLatin1String(type)},
                           {QStringLiteral("FileSize"), QLatin1String(size)},
                           {QStringLiteral("VersionInfo"), QStringLiteral("3")},
                           {QStringLiteral("FileModificationDate"), QStringLiteral("2026/12/01 08:09:10")}};
    };
    input.records = {record(QStringLiteral("docs"), "D", "0"), record(QStringLiteral("a.txt"), "F", "5000000000"),
                     record(QStringLiteral(".hidden"), "F", "1"), record(QStringLiteral("pics"), "D", "0")};
    return input;
}

TEST(RestoreListingNodes, ChecksStartFromTheSetAndTheFolder)
{
    struct Case {
        const char *name;
        bool folderChecked;
        QStringList set;
        qint64 docs, file, pics;
    };
    const Case cases[] = {
        {"nothing chosen", false, {}, 0, 0, 0},
        {"folder checked", true, {QStringLiteral("/home")}, 1, 1, 1},
        {"file chosen", false, {QStringLiteral("/home/a.txt")}, 0, 1, 0},
        {"entry below a folder", false, {QStringLiteral("/home/docs/x")}, -1, 0, 0},
        {"prefix of a name is not below", false, {QStringLiteral("/home/docsother")}, 0, 0, 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const auto out = RestoreListingNodes::build(listing(QStringLiteral("/home"), c.folderChecked, c.set));
        ASSERT_EQ(out.rows.size(), 3); // the hidden file stays out
        EXPECT_EQ(out.rows.at(0).state, c.docs);
        EXPECT_EQ(out.rows.at(1).state, c.file);
        EXPECT_EQ(out.rows.at(2).state, c.pics);
    }
    const auto out = RestoreListingNodes::build(listing(QStringLiteral("/home"), false, {}));
    const RestoreListingNodes::Row &file = out.rows.at(1);
    EXPECT_EQ(file.path, QStringLiteral("/home/a.txt"));
    EXPECT_EQ(file.bytes, 5000000000LL); // beyond 32 bits
    EXPECT_EQ(file.dateText, QStringLiteral("12/01/2026 08:09:10"));
    EXPECT_EQ(out.rows.at(0).sizeText, QStringLiteral("-"));
    EXPECT_EQ(file.version, QStringLiteral("3"));
}

TEST(RestoreListingNodes, HiddenAndVanished)
{
    RestoreListingNodes::Input input = listing(QStringLiteral("/home"), false, {QStringLiteral("/home/gone")},
                                               {QStringLiteral("/home/gone"), QStringLiteral("/home/docs/kept"),
                                                QStringLiteral("/other/x")});
    input.showHidden = true;
    const auto out = RestoreListingNodes::build(input);
    EXPECT_EQ(out.rows.size(), 4);
    // Only what lay below this folder and is no longer listed has vanished.
    EXPECT_EQ(out.vanished, QSet<QString>{QStringLiteral("/home/gone")});

    RestoreListingNodes::Input db = listing(QStringLiteral("/Backups.backupdb"), false, {});
    db.records.append(QVariantMap{{QStringLiteral("FileName"), QStringLiteral("/Backups.backupdb/x.idxlist")},
                                  {QStringLiteral("FileType"), QStringLiteral("F")}});
    for (const auto &row : RestoreListingNodes::build(db).rows)
        EXPECT_FALSE(row.name.endsWith(QStringLiteral(".idxlist")));
}

} // namespace
