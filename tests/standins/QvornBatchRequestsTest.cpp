#include "standins/qvornutil/QvornBatchRequests.h"
#include "standins/qvornutil/QvornFileAnswer.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <gtest/gtest.h>

namespace {

// Texts a path, checksum or seek id may hold: quotes, backslashes, every control character,
// accents, a character outside the basic plane.
QString tricky()
{
    QString text = QStringLiteral("/a \"b\" \\c/");
    for (char16_t c = 1; c < 0x20; ++c)
        text.append(QChar(c));
    return text + QString::fromUtf8("/\xc3\xa9t\xc3\xa9 \xf0\x9f\x98\x80 \x7f");
}

} // namespace

TEST(QvornBatchRequests, BodiesAreTheBytesAQJsonDocumentOfTheSameObjectWrites)
{
    // The service reads these bodies as it read the QJsonDocuments they stand in for.
    const QString odd = tricky();
    for (const bool thumbnail : {false, true}) {
        QvornSyncCheckBody sync;
        QJsonArray syncFiles;
        const struct {
            QString path;
            qint64 size;
            qint64 mtimeMs;
            QString md5;
        } asked[] = {{odd, 0, 0, QString()},
                     {QStringLiteral("/x"), (qint64(1) << 40) + 3, -1500, QStringLiteral("d41d8cd98f00b204e9800998ecf8427e")},
                     {QStringLiteral("/y"), 524288, 1700000000123, odd}};
        for (const auto &file : asked) {
            sync.add(file.path, file.size, file.mtimeMs, file.md5);
            syncFiles.append(QJsonObject{{QStringLiteral("path"), file.path},
                                         {QStringLiteral("size"), file.size},
                                         {QStringLiteral("mtime"), file.mtimeMs},
                                         {QStringLiteral("md5"), file.md5}});
        }
        EXPECT_EQ(sync.count(), 3);
        EXPECT_EQ(sync.take(thumbnail),
                  QJsonDocument(QJsonObject{{QStringLiteral("thumbnail"), thumbnail}, {QStringLiteral("files"), syncFiles}})
                      .toJson(QJsonDocument::Compact));

        QvornBatchUploadHead head;
        QJsonArray headFiles;
        const QvornBatchUploadHead::File sent[] = {
            {odd, 1, 1000, QStringLiteral("0cc175b9c0f1b6a831c399e269772661"), QStringLiteral("644"), false, odd,
             QString(), QStringLiteral("-1")},
            {QStringLiteral("/z"), 524288, 0, odd, QStringLiteral("7777"), true, QStringLiteral("12"),
             QStringLiteral("34"), odd}};
        for (const QvornBatchUploadHead::File &file : sent) {
            head.add(file);
            headFiles.append(QJsonObject{{QStringLiteral("path"), file.path},
                                         {QStringLiteral("size"), file.size},
                                         {QStringLiteral("mtime"), file.mtimeMs},
                                         {QStringLiteral("md5"), file.md5},
                                         {QStringLiteral("mode"), file.mode},
                                         {QStringLiteral("noVersions"), file.noVersions},
                                         {QStringLiteral("fileSeekId"), file.fileSeekId},
                                         {QStringLiteral("folderSeekId"), file.folderSeekId},
                                         {QStringLiteral("fullPathSeekId"), file.fullPathSeekId}});
        }
        EXPECT_EQ(head.take(thumbnail),
                  QJsonDocument(QJsonObject{{QStringLiteral("thumbnail"), thumbnail}, {QStringLiteral("files"), headFiles}})
                      .toJson(QJsonDocument::Compact));
    }
}

TEST(QvornFileAnswer, ReadsEachRecordAsTheAnswerReadAsAVariantMapGivesIt)
{
    // Unknown keys, values of every kind where a kept field stands, escapes of every form (a pair
    // of \u escapes too), a key written with escapes, and blank space wherever it may stand.
    const QByteArray answer = QByteArrayLiteral(
        "\n { \"before\" : [1, {\"files\": []}, \"x\"] ,\r\n\t\"files\" : [\n"
        "  {\"fileSeekId\":\"9\",\"md5\":\"abc\",\"mode\":420,\"mtime\":1700000000123,\"path\":\"/a\\\"b\\\\c\\/d\","
        "\"size\":5,\"state\":\"sync\",\"stored\":1,\"version\":3,\"fullPathSeekId\":\"fp\\u00e9\\ud83d\\ude00\"},\n"
        "  {\"state\":\"ask\"},\n"
        "  {\"st\\u0061te\":\"done\",\"result\":\"FULL\",\"md5\":null,\"version\":-0.5e1,\"fullPathSeekId\":12},\n"
        "  {\"state\":true,\"result\":{\"deep\":[[],{}]},\"md5\":{\"a\":\"x\"},\"version\":1.0,\"extra\":false},\n"
        "  {}\n"
        " ], \"files2\": null }  ");
    QString error;
    const std::optional<std::vector<QvornFileAnswer>> read = QvornFileAnswer::readFiles(answer, &error);
    ASSERT_TRUE(read) << qPrintable(error);
    const QVariantList expected = QJsonDocument::fromJson(answer).object().value(QStringLiteral("files")).toArray().toVariantList();
    ASSERT_EQ(read->size(), size_t(expected.size()));
    for (qsizetype i = 0; i < expected.size(); ++i) {
        const QvornFileAnswer want = QvornFileAnswer::of(expected.at(i).toMap());
        const QvornFileAnswer &got = read->at(size_t(i));
        SCOPED_TRACE(i);
        EXPECT_EQ(got.state, want.state);
        EXPECT_EQ(got.result, want.result);
        EXPECT_EQ(got.md5, want.md5);
        EXPECT_EQ(got.version, want.version);
        EXPECT_EQ(got.fullPathSeekId, want.fullPathSeekId);
        EXPECT_EQ(got.hasMd5, want.hasMd5);
        EXPECT_EQ(got.hasVersion, want.hasVersion);
    }
    EXPECT_EQ(read->at(0).fullPathSeekId, QString::fromUtf8("fp\xc3\xa9\xf0\x9f\x98\x80"));
    EXPECT_EQ(read->at(2).state, QStringLiteral("done"));
    EXPECT_EQ(read->at(0).version, QStringLiteral("3"));
}

TEST(QvornFileAnswer, RefusesWhatIsNoAnswerAndSaysWhy)
{
    const char *const malformed[] = {
        "",
        "[]",
        "{",
        "{\"files\":[{\"state\":\"sync\"}]",
        "{\"files\":[{\"state\":\"sync\"}]} x",
        "{\"files\":[{\"state\":\"sync\"},]}",
        "{\"files\":[{\"state\":\"sync\" \"md5\":\"a\"}]}",
        "{\"files\":[{\"state\":\"sy",
        "{\"files\":[{\"state\":\"a\\qb\"}]}",
        "{\"files\":[{\"state\":\"a\\u00g1\"}]}",
        "{\"files\":[{\"state\":\"a\nb\"}]}",
        "{\"files\":[{\"state\":tru}]}",
        "{\"files\":[{\"version\":01}]}",
        "{\"files\":[{\"version\":-}]}",
        "{\"files\":[{\"version\":1.}]}",
        "{\"files\":[1]}",
        "{\"files\":{}}",
        "{\"other\":[]}",
    };
    for (const char *text : malformed) {
        QString error;
        EXPECT_FALSE(QvornFileAnswer::readFiles(QByteArrayView(text), &error)) << text;
        EXPECT_FALSE(error.isEmpty()) << text;
    }
    // Nesting as deep as no answer goes is refused instead of followed.
    const QByteArray deep = "{\"files\":[{\"state\":" + QByteArray(100000, '[') + QByteArray(100000, ']') + "}]}";
    QString error;
    EXPECT_FALSE(QvornFileAnswer::readFiles(deep, &error));
    EXPECT_TRUE(error.contains(QLatin1String("deep"))) << qPrintable(error);
}
