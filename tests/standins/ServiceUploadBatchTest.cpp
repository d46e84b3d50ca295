// The service's batch of small files, spoken to as the transfer engine speaks to it: the files are
// stored side by side, yet each is answered in its place as its own check would answer it, and one
// that cannot be stored is left to its own check alone.
#include "standins/qvornutil/QvornClient.h"
#include "tests/standins/StandinHarness.h"
#include "tests/support/QtPrinters.h"
#include "tests/support/TestFiles.h"

#include <QCryptographicHash>
#include <QDirIterator>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <gtest/gtest.h>

namespace {

QString md5Of(const QByteArray &bytes)
{
    return QString::fromLatin1(QCryptographicHash::hash(bytes, QCryptographicHash::Md5).toHex());
}

struct BatchFile {
    QString path;
    QByteArray content;
    QString md5{}; // as declared; the content's own when empty
    qint64 size = -1; // as declared; the content's size when negative
    qint64 mtime = 1000;
};

struct UploadBatch : ::testing::Test {
    StandinHarness h;

    void SetUp() override { ASSERT_TRUE(h.startService()); }

    std::unique_ptr<QvornClient> signIn(const QString &user)
    {
        auto client = std::make_unique<QvornClient>(
            h.port(), QvornClient::loadAuthorities(h.store() + QStringLiteral("/tls")), 30, [] { return false; });
        const QJsonObject body{{QStringLiteral("user"), user},
                               {QStringLiteral("password"), QStringLiteral("pw")},
                               {QStringLiteral("purpose"), QStringLiteral("backup")}};
        const auto session = client->post(QStringLiteral("/qvorn/session"), {},
                                          QJsonDocument(body).toJson(QJsonDocument::Compact), "application/json");
        EXPECT_TRUE(session.ok()) << session.body.toStdString();
        client->setToken(session.json().value(QStringLiteral("token")).toString());
        return client;
    }

    // The answers, one per file sent, in the order sent.
    static QVariantList send(QvornClient &client, const QList<BatchFile> &files)
    {
        QJsonArray heads;
        QByteArrayList parts{QByteArray()};
        for (const BatchFile &file : files) {
            heads.append(QJsonObject{{QStringLiteral("path"), file.path},
                                     {QStringLiteral("size"), file.size < 0 ? file.content.size() : file.size},
                                     {QStringLiteral("mtime"), file.mtime},
                                     {QStringLiteral("md5"), file.md5.isEmpty() ? md5Of(file.content) : file.md5},
                                     {QStringLiteral("mode"), QStringLiteral("644")}});
            parts.append(file.content);
        }
        parts.first() = QJsonDocument(QJsonObject{{QStringLiteral("files"), heads}}).toJson(QJsonDocument::Compact) + '\n';
        const auto reply = client.postParts(QStringLiteral("/qvorn/upload/batch"), {}, parts);
        EXPECT_TRUE(reply.ok()) << reply.body.toStdString();
        return reply.json().value(QStringLiteral("files")).toList();
    }

    // The newest content of each file as the service gives it back; absent when it holds none.
    static QMap<QString, QByteArray> fetch(QvornClient &client, const QStringList &paths)
    {
        QJsonArray asked;
        for (const QString &path : paths)
            asked.append(QJsonObject{{QStringLiteral("path"), path}, {QStringLiteral("version"), 0}});
        const QJsonObject body{{QStringLiteral("files"), asked}, {QStringLiteral("inline"), 1 << 20}};
        const auto reply = client.post(QStringLiteral("/qvorn/download/batch"), {},
                                       QJsonDocument(body).toJson(QJsonDocument::Compact), "application/json");
        EXPECT_EQ(reply.status, 200);
        const qsizetype split = reply.body.indexOf('\n');
        const QJsonArray answers =
            QJsonDocument::fromJson(reply.body.first(qMax<qsizetype>(split, 0))).object().value(QStringLiteral("files")).toArray();
        EXPECT_EQ(answers.size(), paths.size());
        QMap<QString, QByteArray> held;
        qsizetype offset = split + 1;
        for (qsizetype i = 0; i < answers.size() && i < paths.size(); ++i) {
            const QJsonObject answer = answers.at(i).toObject();
            if (answer.contains(QStringLiteral("length"))) {
                const qint64 length = answer.value(QStringLiteral("length")).toInteger();
                held.insert(paths.at(i), reply.body.sliced(offset, length));
                offset += length;
            }
        }
        return held;
    }

    // Whether any of the store's contents holds these bytes.
    bool kept(const QByteArray &content) const
    {
        QDirIterator blobs(h.store() + QStringLiteral("/blobs"), QDir::Files, QDirIterator::Subdirectories);
        while (blobs.hasNext())
            if (TestFiles::read(blobs.next()).contains(content))
                return true;
        return false;
    }
};

} // namespace

TEST_F(UploadBatch, EachFileIsAnsweredInItsPlaceAndOneThatFailsFailsAlone)
{
    h.createAccount(QStringLiteral("dora"), QStringLiteral("pw"));
    h.addFault({{"op", "upload-chunk"}, {"path", "faulted"}, {"action", "file"}, {"text", "Permission denied (13)"}});
    auto client = signIn(QStringLiteral("dora"));

    QList<BatchFile> files;
    for (int i = 0; i < 48; ++i)
        files.append({QStringLiteral("/Mac/f%1.txt").arg(i), QByteArray("content of file ") + QByteArray::number(i)});
    // What each must be answered, by its place; "ask" leaves the file to its own check.
    QMap<int, QString> expected;
    files[5].md5 = md5Of("what was read before it changed");
    expected[5] = QStringLiteral("ask");
    files[9].path = QStringLiteral("/Mac/../f9.txt");
    expected[9] = QStringLiteral("ask");
    files[13].path = QStringLiteral("/Mac/faulted.txt");
    expected[13] = QStringLiteral("ask");
    // The same file again, changed, then as it now is: recorded in the order sent.
    files[20] = {files[2].path, "file two, changed"};
    expected[20] = QStringLiteral("INCREMENTAL");
    files[33] = {files[2].path, "file two, changed"};
    expected[33] = QStringLiteral("FILE IN SYNC");
    files[25].content.clear();
    files[30].content = files[31].content = "the same bytes under two names";
    files.append({QStringLiteral("/Mac/spare/last.txt"), "declared longer than the request", {}, 4096});
    expected[48] = QStringLiteral("ask");

    const QVariantList answers = send(*client, files);
    ASSERT_EQ(answers.size(), files.size());
    QMap<QString, QByteArray> newest;
    for (int i = 0; i < files.size(); ++i) {
        const QVariantMap answer = answers.at(i).toMap();
        const QString want = expected.value(i, QStringLiteral("FULL"));
        if (want == QLatin1String("ask")) {
            EXPECT_EQ(answer, (QVariantMap{{QStringLiteral("state"), QStringLiteral("ask")}})) << i;
            continue;
        }
        EXPECT_EQ(answer.value(QStringLiteral("state")).toString(), QStringLiteral("done")) << i;
        EXPECT_EQ(answer.value(QStringLiteral("result")).toString(), want) << i;
        EXPECT_EQ(answer.value(QStringLiteral("path")).toString(), files[i].path) << i;
        EXPECT_EQ(answer.value(QStringLiteral("md5")).toString(), md5Of(files[i].content)) << i;
        EXPECT_EQ(answer.value(QStringLiteral("size")).toLongLong(), files[i].content.size()) << i;
        EXPECT_EQ(answer.value(QStringLiteral("version")).toInt(), want == QLatin1String("FULL") ? 1 : 2) << i;
        newest.insert(files[i].path, files[i].content);
    }
    EXPECT_FALSE(kept(files[5].content));

    // Every file recorded is there whole; none of those asked about is.
    QStringList paths = newest.keys();
    paths << QStringLiteral("/Mac/f5.txt") << QStringLiteral("/Mac/faulted.txt") << QStringLiteral("/Mac/spare/last.txt");
    EXPECT_EQ(fetch(*client, paths), newest);
}

TEST_F(UploadBatch, AFileOverTheQuotaIsAskedAboutAndLeavesNoContentBehind)
{
    h.createAccount(QStringLiteral("erin"), QStringLiteral("pw"), 0, {QStringLiteral("--quota"), QStringLiteral("100")});
    auto client = signIn(QStringLiteral("erin"));
    // 30 bytes each: the first three fit, the fourth would pass the quota, and so would each after.
    QList<BatchFile> files;
    for (int i = 0; i < 6; ++i)
        files.append({QStringLiteral("/Mac/q%1").arg(i), QByteArray(30, char('a' + i))});
    const QVariantList answers = send(*client, files);
    ASSERT_EQ(answers.size(), files.size());
    for (int i = 0; i < files.size(); ++i) {
        EXPECT_EQ(answers.at(i).toMap().value(QStringLiteral("state")).toString(),
                  i < 3 ? QStringLiteral("done") : QStringLiteral("ask"))
            << i;
        EXPECT_EQ(kept(files[i].content), i < 3) << i;
    }
}
