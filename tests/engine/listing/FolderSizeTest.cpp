// The size of a local backup summed from the destination's listing database.
#include "tests/engine/listing/ListingTestSupport.h"

#include "common/database/LocalQVDatabaseWrapper.h"
#include "engine/listing/ListingFolderSizeController.h"
#include "engine/listing/LocalListingQueue.h"

#include <future>

namespace {

class Receiver : public VornFolderSizeControllerDelegateProtocol {
public:
    struct Answer {
        bool success = false;
        QVariantMap output;
        QString error;
        QString user;
        QString profile;
    };
    void FolderSizeCalculationDidFinishSuccessfully(ListingFolderSizeController &controller,
                                                    const QVariantMap &output) override
    {
        answer.set_value({true, output, {}, controller.userName(), controller.profileName()});
    }
    void FolderSizeCalculationDidFailWithError(const QString &error, ListingFolderSizeController &controller) override
    {
        answer.set_value({false, {}, error, controller.userName(), controller.profileName()});
    }
    std::promise<Answer> answer;
};

class FolderSize : public ListingFixture {
protected:
    Receiver::Answer measure(const QString &dir, const QString &path = QString())
    {
        auto receiver = std::make_shared<Receiver>();
        auto future = receiver->answer.get_future();
        auto controller = ListingFolderSizeController::create();
        controller->setFilePath(path);
        controller->setDelegate(receiver);
        controller->setUserName(QStringLiteral("ann"));
        controller->setProfileName(QStringLiteral("p1"));
        controller->startLocalFolderSizeCalculation(dir, QStringLiteral("ann"));
        controller.reset();
        EXPECT_EQ(future.wait_for(std::chrono::seconds(30)), std::future_status::ready);
        return future.get();
    }

    QString listing(const QString &name, const QList<QVariantList> &records)
    {
        const QString dir = folder(name) + QLatin1Char('/');
        LocalQVDatabaseWrapper wrapper;
        EXPECT_TRUE(wrapper.initializeDatabaseAtPath(dir, QStringLiteral("ann"), true));
        if (!records.isEmpty()) {
            QVariantList items;
            for (const QVariantList &r : records)
                items.append(QVariant(r));
            const QString db = LocalQVDatabaseWrapper::databasePath(dir, QStringLiteral("ann"));
            const auto queue = LocalListingQueue::make(db, false, {});
            EXPECT_TRUE(queue);
            if (queue)
                queue->localDBInsertOperation(items);
        }
        return dir;
    }
};

TEST_F(FolderSize, AnEmptyPathSumsTheWholeListing)
{
    const QString dir = listing(QStringLiteral("d"), {record(QStringLiteral("/a.txt"), 1, 100),
                                                      record(QStringLiteral("/Users/a/b.txt"), 1, 20),
                                                      record(QStringLiteral("/Users/a/c/d.txt"), 1, 3),
                                                      // a row the listing ignores counts for nothing
                                                      record(QStringLiteral("/Users/e.txt"), 1, 1000,
                                                             QStringLiteral("0000/00/00 00:00:00"))});
    const Receiver::Answer all = measure(dir);
    ASSERT_TRUE(all.success) << qPrintable(all.error);
    EXPECT_EQ(all.output.value(QStringLiteral("fileSize")).toDouble(), 123.0);
    EXPECT_EQ(all.output.value(QStringLiteral("FileCount")), QStringLiteral("3"));
    EXPECT_EQ(all.user, QStringLiteral("ann"));
    EXPECT_EQ(all.profile, QStringLiteral("p1"));

    const Receiver::Answer part = measure(dir, QStringLiteral("/Users/a"));
    EXPECT_EQ(part.output.value(QStringLiteral("fileSize")).toDouble(), 23.0);
}

TEST_F(FolderSize, AListingWithoutFilesIsZero)
{
    const Receiver::Answer empty = measure(listing(QStringLiteral("e"), {}));
    ASSERT_TRUE(empty.success) << qPrintable(empty.error);
    EXPECT_EQ(empty.output.value(QStringLiteral("fileSize")).toDouble(), 0.0);
    EXPECT_EQ(empty.output.value(QStringLiteral("FileCount")), QStringLiteral("0"));
}

TEST_F(FolderSize, AMissingOrBrokenListingCannotBeAccessedAndIsNotMade)
{
    const QString missing = folder(QStringLiteral("none")) + QLatin1Char('/');
    const Receiver::Answer answer = measure(missing);
    EXPECT_FALSE(answer.success);
    EXPECT_EQ(answer.error, QStringLiteral("LDB cannot be accessed"));
    EXPECT_FALSE(QFileInfo::exists(missing)) << "measuring made the destination's folder";

    const QString broken = folder(QStringLiteral("broken")) + QLatin1Char('/');
    QDir().mkpath(broken);
    QFile file(LocalQVDatabaseWrapper::databasePath(broken, QStringLiteral("ann")));
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write("not a database at all, just some bytes of text");
    file.close();
    EXPECT_EQ(measure(broken).error, QStringLiteral("LDB cannot be accessed"));
}

} // namespace
