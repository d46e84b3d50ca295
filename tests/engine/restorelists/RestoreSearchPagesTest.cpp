#include "tests/engine/restorelists/RestoreListsSupport.h"

#include "engine/operations/QuarvelRestoreSearchController.h"
#include "engine/operations/QuarvelSearchControllerDelegateProtocol.h"

#include <QFile>

#include <gtest/gtest.h>

#include <condition_variable>
#include <mutex>

namespace {

// Records the batches a search hands on and how it ended.
class BatchRecorder : public QuarvelSearchControllerDelegateProtocol {
public:
    explicit BatchRecorder(std::shared_ptr<QuarvelOperationDataModel> data) : mData(std::move(data)) {}

    void searchDidReceiveData(const QVariantList &records, QuarvelRestoreSearchController *) override
    {
        std::lock_guard lock(mLock);
        mBatchSizes.append(records.size());
        for (const QVariant &record : records)
            mNames.append(record.toMap().value(QStringLiteral("FileName")).toString());
    }
    void searchDidFinishSuccessfully(QuarvelRestoreSearchController *) override { end(QStringLiteral("done")); }
    void searchDidFailWithError(const QString &text, QuarvelRestoreSearchController *) override { end(text); }
    void searchDidCancel(QuarvelRestoreSearchController *) override { end(QStringLiteral("cancelled")); }
    std::shared_ptr<QuarvelOperationDataModel> searchOperationData() const override { return mData; }

    QString waitForEnd()
    {
        std::unique_lock lock(mLock);
        mChanged.wait_for(lock, std::chrono::seconds(30), [this] { return !mEnd.isEmpty(); });
        return mEnd;
    }
    QList<qsizetype> batchSizes() const
    {
        std::lock_guard lock(mLock);
        return mBatchSizes;
    }
    QStringList names() const
    {
        std::lock_guard lock(mLock);
        return mNames;
    }

private:
    void end(const QString &how)
    {
        std::lock_guard lock(mLock);
        mEnd = how;
        mChanged.notify_all();
    }

    std::shared_ptr<QuarvelOperationDataModel> mData;
    mutable std::mutex mLock;
    std::condition_variable mChanged;
    QList<qsizetype> mBatchSizes;
    QStringList mNames;
    QString mEnd;
};

// The transfer engine, started so that it asks the service for its listing in pages of `size` files
// (the engine starts it with an empty environment, so a script sets the page size).
QString pagingEngine(RestoreListWorld &w, int size)
{
    const QString script = w.h.path(QStringLiteral("paging-qvornutil"));
    QFile file(script);
    EXPECT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(QStringLiteral("#!/bin/sh\nQVORNUTIL_SEARCH_PAGE=%1 exec '%2' \"$@\"\n")
                   .arg(size)
                   .arg(buildBinary(QStringLiteral("qvornutil")))
                   .toUtf8());
    file.close();
    file.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner | QFile::ReadOther |
                        QFile::ExeOther);
    return script;
}

} // namespace

TEST(RestoreSearchPages, AFolderOfManyFilesReachesTheDelegateInBoundedBatchesInOrder)
{
    RestoreListWorld w;
    QList<QPair<QString, QByteArray>> tree;
    QStringList expected;
    // Files in nested folders, so the engine's folder lines fall inside pages and across them.
    for (int i = 0; i < 23; ++i) {
        const QString name = QStringLiteral("/many/d%1/f%2.txt").arg(i / 7).arg(i, 2, 10, QLatin1Char('0'));
        tree.append({name, QByteArray::number(i)});
        expected.append(w.remote(name));
    }
    w.backup(tree);

    BatchRecorder recorder(w.data);
    QuarvelRestoreSearchController search(w.user);
    search.setDelegate(&recorder);
    search.setExecutorPath(pagingEngine(w, 4));
    search.setSearchFolderPath(w.searchFolder);
    search.setProfile(currentUserName());
    search.setPathRoot(w.remote(QStringLiteral("/many/")));
    search.setSearchKey(QString());
    search.setRecordBatchSize(5);
    search.startSearchWithProcessLib();

    ASSERT_EQ(recorder.waitForEnd(), QStringLiteral("done"));
    EXPECT_EQ(recorder.names(), expected) << "every file once, in the listing's order";
    EXPECT_EQ(search.FileCount(), 23);
    const QList<qsizetype> sizes = recorder.batchSizes();
    EXPECT_GE(sizes.size(), 5);
    for (qsizetype size : sizes)
        EXPECT_TRUE(size >= 1 && size <= 5) << size;
}
