// What the service reads for a batch at once (its request, the index's rows, the packs' contents)
// is what it would read one file at a time.
#include "standins/service/ServiceBlobStore.h"
#include "standins/service/ServiceBucket.h"
#include "standins/service/ServiceJson.h"
#include "tests/support/QtPrinters.h"

#include <QDataStream>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>

#include <algorithm>
#include <random>

#include <gtest/gtest.h>

namespace {
// Every answer a batch asks of a member, as QJsonValue gives it and as ServiceJson does.
template <typename Value> QString answersOf(const Value &v)
{
    return QStringLiteral("s=%1|null=%2 i=%3 n=%4 b=%5 %6")
        .arg(v.toString())
        .arg(v.toString().isNull())
        .arg(v.toInteger(-7))
        .arg(v.toInt(-7))
        .arg(v.toBool(true))
        .arg(v.toBool(false));
}
} // namespace

TEST(ServiceJsonTest, ReadsEveryBodyAsQJsonDocumentDoes)
{
    const QList<QByteArray> bodies{
        R"({"files":[{"path":"/a/b.txt","size":4096,"mtime":1700000000123,"md5":"","x":[1,{"y":null}]}],"thumbnail":true})",
        " \r\n\t{ \"files\" : [ { \"path\" : \"/é/日本/😀\", \"size\" : -0 } , 7, \"s\", null, [] ] }\n ",
        R"({"files":[{"path":"\"q\\\/\b\f\n\r\t\u00e9\ud83d\ude00\u4e2d"}],"trash":false})",
        R"({"files":[{"size":2147483648,"mtime":-2147483649,"version":123456789012345}]})",
        // Left to QJsonDocument: numbers it keeps as doubles, rare escapes, a key twice, no JSON.
        R"({"files":[{"size":1.0,"mtime":1e3,"version":2.5,"path":"\u0000x"}],"inline":1234567890123456789})",
        R"({"files":[{"path":"a","path":"b"}]})",
        R"({"files":[{"path":"\ud800"}]})",
        "{\"files\":[{\"path\":\"\xff\xfe\"}]}",
        "{\"files\":[{\"path\":\"\xef\xbf\xbf\"}]}",
        R"({"files":[{"path":"a"}]} trailing)",
        R"({"files":[{"path":"a"},]})",
        R"({"files":[{"size":01}]})",
        R"([{"files":[]}])",
        "",
        "{",
        R"({"files":"no list","thumbnail":1})",
    };
    const QStringList keys{QStringLiteral("path"), QStringLiteral("size"),    QStringLiteral("mtime"),
                           QStringLiteral("md5"),  QStringLiteral("version"), QStringLiteral("x")};
    for (const QByteArray &body : bodies) {
        const QJsonObject qt = QJsonDocument::fromJson(body).object();
        const ServiceJson ours = ServiceJson::objectOf(body);
        EXPECT_TRUE(ours.isObject()) << body.toStdString();
        for (const char *top : {"thumbnail", "trash", "inline"})
            EXPECT_EQ(answersOf(ours.value(QLatin1StringView(top))),
                      answersOf(qt.value(QLatin1StringView(top))))
                << body.toStdString() << " " << top;
        const QJsonArray files = qt.value(QStringLiteral("files")).toArray();
        const ServiceJson &list = ours.value(QLatin1StringView("files"));
        ASSERT_EQ(list.size(), files.size()) << body.toStdString();
        for (qsizetype i = 0; i < files.size(); ++i)
            for (const QString &key : keys)
                EXPECT_EQ(answersOf(list.at(i).value(QLatin1StringView(key.toLatin1()))),
                          answersOf(files.at(i).toObject().value(key)))
                    << body.toStdString() << " file " << i << " " << key.toStdString();
    }
}

TEST(ServiceBucketVersions, AreKeptAsQDataStreamKeepsThem)
{
    QList<ServiceBucket::Version> versions;
    versions.append({1, QStringLiteral("pack-1.2.3-0-4096"),
                     QStringLiteral("d41d8cd98f00b204e9800998ecf8427e"), 4096, -1700000000123, 0644,
                     1700000000999});
    versions.append({7, QString(), QLatin1String(""), 0, 0, 0, 0});
    versions.append({-3, QStringLiteral("é日😀"), QStringLiteral("x"), qint64(1) << 40, 5, 0100755, -1});
    QByteArray streamed;
    {
        QDataStream out(&streamed, QIODevice::WriteOnly);
        out << qint32(versions.size());
        for (const ServiceBucket::Version &v : versions)
            out << qint32(v.number) << v.blob << v.md5 << v.size << v.mtimeMs << qint32(v.mode) << v.storedMs;
    }
    EXPECT_EQ(ServiceBucket::packVersions(versions), streamed);
    const auto same = [](const QList<ServiceBucket::Version> &a, const QList<ServiceBucket::Version> &b) {
        if (a.size() != b.size())
            return false;
        for (qsizetype i = 0; i < a.size(); ++i)
            if (a[i].number != b[i].number || a[i].blob != b[i].blob ||
                a[i].blob.isNull() != b[i].blob.isNull() || a[i].md5 != b[i].md5 ||
                a[i].md5.isNull() != b[i].md5.isNull() || a[i].size != b[i].size ||
                a[i].mtimeMs != b[i].mtimeMs || a[i].mode != b[i].mode || a[i].storedMs != b[i].storedMs)
                return false;
        return true;
    };
    EXPECT_TRUE(same(ServiceBucket::unpackVersions(streamed), versions));
    // A damaged row reads as QDataStream reads it: what it holds up to where it breaks.
    for (const qsizetype cut : {qsizetype(2), qsizetype(9), qsizetype(60), streamed.size() - 3}) {
        const QByteArray torn = streamed.first(cut);
        QDataStream in(torn);
        qint32 count = 0;
        in >> count;
        QList<ServiceBucket::Version> expected;
        for (qint32 i = 0; i < count && in.status() == QDataStream::Ok; ++i) {
            ServiceBucket::Version v;
            qint32 number = 0, mode = 0;
            in >> number >> v.blob >> v.md5 >> v.size >> v.mtimeMs >> mode >> v.storedMs;
            v.number = number;
            v.mode = mode;
            expected.append(v);
        }
        EXPECT_TRUE(same(ServiceBucket::unpackVersions(torn), expected)) << cut;
    }
}

TEST(ServiceBucketBatch, FilesAskedTogetherAreThoseAskedOneByOne)
{
    QTemporaryDir dir;
    ServiceBucket bucket(dir.filePath(QStringLiteral("home.journal")));
    QStringList held;
    // Folders inside folders, so that the rows between two paths asked about run long.
    for (int f = 0; f < 6; ++f)
        for (int i = 0; i < 30; ++i)
            held.append(QStringLiteral("/d%1/%2/f%3")
                            .arg(f)
                            .arg(i % 3 ? QStringLiteral("s") : QStringLiteral("t"))
                            .arg(i));
    held.append(QStringLiteral("/é/ü"));
    held.append(QStringLiteral("/\U0001F600"));
    held.append(QStringLiteral("/\uFF01"));
    for (const QString &path : held)
        bucket.put(path, QStringLiteral("blob"), QStringLiteral("md5") + path, path.size(), 1, 0644);
    bucket.put(held.at(4), QStringLiteral("blob2"), QStringLiteral("other"), 9, 2, 0600);
    bucket.moveToTrash(QStringLiteral("/d5"));
    ASSERT_TRUE(bucket.commit());

    QStringList asked;
    for (qsizetype i = 0; i < held.size(); i += 1 + i % 11)
        asked.append(held.at(i));
    asked += {held.at(3),
              held.at(3),
              QStringLiteral("/d0/s"),
              QStringLiteral("/d0/s/f9x"),
              QStringLiteral("/zz"),
              QStringLiteral("/"),
              QStringLiteral("/\uFF01"),
              QStringLiteral("/\U0001F600")};
    std::shuffle(asked.begin(), asked.end(), std::mt19937(7));
    for (const bool inTrash : {false, true}) {
        const std::vector<std::optional<ServiceBucket::Entry>> found = bucket.files(asked, inTrash);
        ASSERT_EQ(found.size(), size_t(asked.size()));
        int hits = 0;
        for (qsizetype i = 0; i < asked.size(); ++i) {
            const ServiceBucket::Entry *one =
                inTrash ? bucket.trashed(asked.at(i)) : bucket.file(asked.at(i));
            ASSERT_EQ(found[size_t(i)].has_value(), one != nullptr) << asked.at(i).toStdString() << inTrash;
            if (!one)
                continue;
            ++hits;
            const ServiceBucket::Entry &entry = *found[size_t(i)];
            EXPECT_EQ(entry.path, one->path);
            EXPECT_EQ(entry.rowId, one->rowId);
            EXPECT_EQ(entry.fullPathSeekId, one->fullPathSeekId);
            ASSERT_EQ(entry.versions.size(), one->versions.size());
            EXPECT_EQ(entry.latest().md5, one->latest().md5);
            EXPECT_EQ(entry.latest().number, one->latest().number);
        }
        EXPECT_GT(hits, inTrash ? 5 : 20);
    }
}

TEST(ServiceBlobStoreBatch, ContentsAreReadWholeWhereverTheyLie)
{
    QTemporaryDir dir;
    ServiceBlobStore blobs(dir.path());
    std::vector<QByteArray> contents;
    std::vector<QByteArrayView> views;
    for (int i = 0; i < 40; ++i)
        contents.push_back(QByteArray(100 + i * 997 % 5000, char('a' + i % 26)) + QByteArray::number(i));
    contents.push_back(QByteArray(200 * 1024, 'g')); // a gap too wide to be read with its neighbours
    contents.push_back("after the wide one");
    for (const QByteArray &content : contents)
        views.push_back(content);
    const std::optional<std::vector<QString>> first = blobs.addPacked(views);
    ASSERT_TRUE(first);
    const std::optional<std::vector<QString>> second =
        blobs.addPacked({QByteArrayView("stored by a later batch"), QByteArrayView("cut short at its end")});
    ASSERT_TRUE(second);
    const ServiceBlobStore::Info alone = blobs.addBytes("a blob of its own");

    std::vector<std::pair<QString, qint64>> asked;
    std::vector<std::optional<QByteArray>> expected;
    for (size_t i = 0; i < contents.size(); ++i) {
        if (i % 4 == 1 || i == 40)
            continue; // left out: gaps between the contents read
        asked.emplace_back(first->at(i), contents[i].size());
        expected.emplace_back(contents[i]);
    }
    asked.emplace_back(first->at(6), contents[6].size()); // the same blob twice
    expected.emplace_back(contents[6]);
    asked.emplace_back(first->at(7), contents[7].size() + 1); // asked at a size it does not have
    expected.emplace_back(std::nullopt);
    asked.emplace_back(second->at(0), 23);
    expected.emplace_back(QByteArray("stored by a later batch"));
    asked.emplace_back(second->at(1), 20);
    expected.emplace_back(std::nullopt);
    asked.emplace_back(alone.sha256, alone.size);
    expected.emplace_back(QByteArray("a blob of its own"));
    asked.emplace_back(QStringLiteral("pack-9.9.9-0-5"), 5); // no such pack
    expected.emplace_back(std::nullopt);
    asked.emplace_back(QStringLiteral("pack-9.9.9-0-0"), 0);
    expected.emplace_back(QByteArray());
    std::vector<size_t> order(asked.size());
    for (size_t i = 0; i < order.size(); ++i)
        order[i] = i;
    std::shuffle(order.begin(), order.end(), std::mt19937(3));
    std::vector<std::pair<QString, qint64>> shuffled;
    for (const size_t i : order)
        shuffled.push_back(asked[i]);

    // The pack loses the end of its last content.
    const QString packName = second->at(0).section(QLatin1Char('-'), 1, 1);
    QFile pack(dir.filePath(QStringLiteral("blobs/packs/%1.pack").arg(packName)));
    ASSERT_TRUE(pack.exists());
    ASSERT_TRUE(pack.resize(pack.size() - 3));

    const std::vector<std::optional<QByteArray>> read = blobs.contentsOf(shuffled);
    ASSERT_EQ(read.size(), shuffled.size());
    for (size_t k = 0; k < order.size(); ++k)
        EXPECT_EQ(read[k], expected[order[k]]) << shuffled[k].first.toStdString();
}
