#include "common/platform/CoreOperationRequest.h"

#include <QJsonDocument>
#include <QJsonObject>

#include <gtest/gtest.h>

namespace {

using Request = CoreOperationRequest;

// The body the application writes on the link for a message, as its link writes it.
QByteArray linkBody(const QVariantMap &data)
{
    const QVariantMap message{{QStringLiteral("type"), QStringLiteral("clientCoreOperation")},
                              {QStringLiteral("data"), data}};
    return QJsonDocument(QJsonObject::fromVariantMap(message)).toJson(QJsonDocument::Compact);
}

// What the engine reads back from that body.
QVariantMap readBack(const QByteArray &body)
{
    return QJsonDocument::fromJson(body).object().toVariantMap().value(QStringLiteral("data")).toMap();
}

Request everyField()
{
    Request request;
    request.userName = QStringLiteral("carol@example.com");
    request.profileName = QStringLiteral("carol");
    request.actionType = Request::Action::Stop;
    request.operationType = Request::OperationType::LocalRestore;
    request.operationStartType = Request::StartType::DedupContinuous;
    request.operationDetailedType = Request::DetailedType::ERestoreVersionTrashOp;
    request.serverType = Request::ServerType::Rsync;
    request.requestId = QStringLiteral("run-7.a_b");
    request.other.insert(QStringLiteral("cancelType"), 9);
    Request::OperationData &data = request.dataToFill();
    data.extraOperationSetting = QList<int>{1, 0};
    data.cancelType = 6;
    data.isRemoteAction = true;
    data.localBackupDestination = QStringLiteral("/media/carol/Drive");
    data.restoreLocation = QStringLiteral("/home/carol/Restored");
    data.deviceID = QStringLiteral("dev-1");
    data.nickName = QStringLiteral("Carol's laptop");
    data.snapShotEndDate = QStringLiteral("1700000000");
    data.newDBVorn = QStringLiteral("1");
    data.versionRestoreType = 1;
    data.versionForRestore = 5000000000LL;
    data.other.insert(QStringLiteral("restoreSetDictionary"),
                      QVariantMap{{QStringLiteral("/home/carol/a"), QVariantList{QStringLiteral("x")}}});
    data.other.insert(QStringLiteral("OVersionRestoreFileSize"), QStringLiteral("2 KB"));
    return request;
}

TEST(CoreOperationRequest, EveryFieldComesBackFromTheLinkAsItWasWritten)
{
    const Request written = everyField();
    const Result<Request> read = Request::parse(readBack(linkBody(written.toMap())));
    ASSERT_TRUE(read) << read.error().toStdString();
    EXPECT_EQ(read.value(), written);
    // The engine's own details read the same.
    EXPECT_EQ(Request::fromDetails(written.toMap()), written);

    // Absent keys stay absent: the senders write an empty data dictionary apart from none.
    Request bare;
    bare.userName = QStringLiteral("u");
    bare.profileName = QStringLiteral("p");
    const Result<Request> bareRead = Request::parse(readBack(linkBody(bare.toMap())));
    ASSERT_TRUE(bareRead);
    EXPECT_EQ(bareRead.value(), bare);
    EXPECT_FALSE(bareRead.value().operationData);
    EXPECT_FALSE(bareRead.value().operationStartType);
    bare.dataToFill();
    EXPECT_TRUE(bare.toMap().contains(QStringLiteral("operationData")));
}

// The dictionaries the application's senders wrote before they built the request, byte for byte.
TEST(CoreOperationRequest, TheApplicationsRequestsKeepTheirBytes)
{
    Request backup;
    backup.operationType = Request::OperationType::OnlineBackup;
    backup.operationDetailedType = Request::DetailedType::OnlineBackupNetworkDriveOp;
    backup.actionType = Request::Action::Start;
    backup.dataToFill().extraOperationSetting = QList<int>{0};
    backup.profileName = QStringLiteral("carol");
    backup.userName = QStringLiteral("carol@example.com");
    backup.operationStartType = Request::StartType::Interactive;
    backup.serverType = Request::ServerType::Rsync;
    backup.requestId = QStringLiteral("abc-1");
    const QVariantMap backupBefore{{QStringLiteral("operationType"), 0},
                                   {QStringLiteral("operationDetailedType"), 1},
                                   {QStringLiteral("actionType"), 0},
                                   {QStringLiteral("operationData"),
                                    QVariantMap{{QStringLiteral("extraOperationSetting"), QVariantList{0}}}},
                                   {QStringLiteral("profileName"), QStringLiteral("carol")},
                                   {QStringLiteral("userName"), QStringLiteral("carol@example.com")},
                                   {QStringLiteral("operationStartType"), 0},
                                   {QStringLiteral("serverType"), 3},
                                   {QStringLiteral("requestId"), QStringLiteral("abc-1")}};
    EXPECT_EQ(linkBody(backup.toMap()), linkBody(backupBefore));

    Request local;
    local.operationType = Request::OperationType::LocalBackup;
    local.operationDetailedType = Request::DetailedType::LocalBackupOp;
    local.actionType = Request::Action::Stop;
    local.dataToFill().localBackupDestination = QStringLiteral("/media/carol/Drive");
    local.profileName = QStringLiteral("carol");
    local.userName = QStringLiteral("carol@example.com");
    local.operationStartType = Request::StartType::Interactive;
    local.serverType = Request::ServerType::Dedup;
    const QVariantMap localBefore{
        {QStringLiteral("operationType"), 1},
        {QStringLiteral("operationDetailedType"), 8},
        {QStringLiteral("actionType"), 3},
        {QStringLiteral("operationData"),
         QVariantMap{{QStringLiteral("localBackupDestination"), QStringLiteral("/media/carol/Drive")}}},
        {QStringLiteral("profileName"), QStringLiteral("carol")},
        {QStringLiteral("userName"), QStringLiteral("carol@example.com")},
        {QStringLiteral("operationStartType"), 0},
        {QStringLiteral("serverType"), 1}};
    EXPECT_EQ(linkBody(local.toMap()), linkBody(localBefore));

    // A version restore as the restore view completes it, read into the request and written again.
    const QVariantMap restoreBefore{
        {QStringLiteral("operationType"), 2},
        {QStringLiteral("operationDetailedType"), 6},
        {QStringLiteral("actionType"), 0},
        {QStringLiteral("operationData"),
         QVariantMap{{QStringLiteral("versionRestoreType"), 1},
                     {QStringLiteral("versionForRestore"), 3},
                     {QStringLiteral("OVersionRestoreFileSizeInBytes"), 2048.5},
                     {QStringLiteral("OVersionRestoreFileDispalyName"), QStringLiteral("a.txt")},
                     {QStringLiteral("restoreLocation"), QStringLiteral("/home/carol/R")},
                     {QStringLiteral("newDBVorn"), QStringLiteral("1")},
                     {QStringLiteral("deviceID"), QStringLiteral("d")},
                     {QStringLiteral("nickName"), QStringLiteral("n")}}},
        {QStringLiteral("profileName"), QStringLiteral("carol")},
        {QStringLiteral("userName"), QStringLiteral("carol@example.com")},
        {QStringLiteral("operationStartType"), 0},
        {QStringLiteral("serverType"), 0}};
    EXPECT_EQ(linkBody(Request::fromDetails(restoreBefore).toMap()), linkBody(restoreBefore));
}

TEST(CoreOperationRequest, AMissingOrMalformedFieldIsRefusedWithItsReason)
{
    const QVariantMap good{{QStringLiteral("userName"), QStringLiteral("carol@example.com")},
                           {QStringLiteral("profileName"), QStringLiteral("carol")},
                           {QStringLiteral("actionType"), 0.0},
                           {QStringLiteral("operationType"), 2.0},
                           {QStringLiteral("operationData"), QVariantMap()}};
    ASSERT_TRUE(Request::parse(good));
    struct Case {
        const char *key;
        QVariant value; // invalid: the key is left out
        bool inData;
        const char *reason;
    };
    const Case cases[] = {
        {"userName", {}, false, "\"userName\" is missing or not a text"},
        {"userName", QString(), false, "\"userName\" is missing or not a text"},
        {"profileName", 7, false, "\"profileName\" is missing or not a text"},
        {"actionType", {}, false, "\"actionType\" is missing"},
        {"actionType", 4, false, "\"actionType\" is not a number from 0 to 3"},
        {"operationType", QStringLiteral("0"), false, "\"operationType\" is not a number from 0 to 3"},
        {"operationType", 1.5, false, "\"operationType\" is not a number from 0 to 3"},
        {"operationStartType", -1, false, "\"operationStartType\" is not a number from 0 to 3"},
        {"operationDetailedType", 12, false, "\"operationDetailedType\" is not a number from 0 to 11"},
        {"serverType", true, false, "\"serverType\" is not a number from 0 to 3"},
        {"operationData", QVariantList(), false, "\"operationData\" is not a dictionary"},
        {"restoreLocation", 3, true, "\"restoreLocation\" is not a text"},
        {"localBackupDestination", QVariantMap(), true, "\"localBackupDestination\" is not a text"},
        {"deviceID", 1, true, "\"deviceID\" is not a text"},
        {"isRemoteAction", QStringLiteral("yes"), true, "\"isRemoteAction\" is not true or false"},
        {"extraOperationSetting", 0, true, "\"extraOperationSetting\" is not a list"},
        {"extraOperationSetting", QVariantList{QStringLiteral("0")}, true,
         "\"extraOperationSetting\" holds something else than numbers"},
        {"cancelType", 0.5, true, "\"cancelType\" is not a number from 0 to 2147483647"},
        {"versionRestoreType", 2, true, "\"versionRestoreType\" is not a number from 0 to 1"},
    };
    for (const Case &c : cases) {
        QVariantMap details = good;
        QVariantMap data;
        QVariantMap &target = c.inData ? data : details;
        if (c.value.isValid())
            target.insert(QString::fromLatin1(c.key), c.value);
        else
            target.remove(QString::fromLatin1(c.key));
        if (c.inData)
            details.insert(QStringLiteral("operationData"), data);
        const Result<Request> read = Request::parse(details);
        ASSERT_FALSE(read) << c.key;
        EXPECT_EQ(read.error(), QString::fromLatin1(c.reason)) << c.key;
        // The engine's own details are never refused: they read as the engine always read them.
        EXPECT_EQ(Request::fromDetails(details).userName,
                  details.value(QStringLiteral("userName")).toString());
    }
}

TEST(CoreOperationRequest, OnlyAShortTokenIsTakenAsTheRequestsId)
{
    QVariantMap details{{QStringLiteral("userName"), QStringLiteral("u")},
                        {QStringLiteral("profileName"), QStringLiteral("p")},
                        {QStringLiteral("actionType"), 0},
                        {QStringLiteral("operationType"), 0}};
    for (const QString &token :
         {QStringLiteral("a b"), QString(65, QLatin1Char('a')), QStringLiteral("x\n")}) {
        details.insert(QStringLiteral("requestId"), token);
        ASSERT_TRUE(Request::parse(details));
        EXPECT_FALSE(Request::parse(details).value().requestId) << token.toStdString();
    }
    details.insert(QStringLiteral("requestId"), QStringLiteral("ok-1"));
    EXPECT_EQ(Request::parse(details).value().requestId, QStringLiteral("ok-1"));
}

} // namespace
