// What the service reads for a batch at once (its request, the packs' contents) is what it would
// read one file at a time.
#include "standins/service/ServiceBlobStore.h"
#include "standins/service/ServiceJson.h"
#include "tests/support/QtPrinters.h"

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
QString answersOf(const QJsonValue &v)
{
    return QStringLiteral("s=%1|null=%2 i=%3 n=%4 b=%5 %6")
        .arg(v.toString())
        .arg(v.toString().isNull())
        .arg(v.toInteger(-7))
        .arg(v.toInt(-7))
        .arg(v.toBool(true))
        .arg(v.toBool(false));
}
QString answersOf(const ServiceJson &v)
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
