#include "standins/shared/StandinJsonWriter.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <gtest/gtest.h>

TEST(StandinJsonWriter, WritesTheBytesQJsonDocumentWrites)
{
    // Every control character, quotes, backslashes, slashes, DEL, accents, a character outside the
    // basic plane and a byte-order mark: a path may hold any of them.
    QString tricky;
    for (char16_t c = 0; c < 0x80; ++c)
        tricky.append(QChar(c));
    tricky += QString::fromUtf8("/\xc3\xa9t\xc3\xa9 \xe2\x82\xac \xf0\x9f\x98\x80 \xe2\x80\xa8\xef\xbb\xbf");
    const qint64 large = (qint64(1) << 53) + 1;

    const QJsonObject expected{
        {QStringLiteral("a \"key\"\n"), tricky},
        {QStringLiteral("empty"), QJsonArray()},
        {QStringLiteral("list"),
         QJsonArray{QJsonObject{{QStringLiteral("n"), large}, {QStringLiteral("neg"), qint64(-42)}},
                    QJsonObject{}, QString(), true, false}},
        {QStringLiteral("z"), QJsonObject{{QString(tricky.right(12)), 7}}},
    };

    StandinJsonWriter json;
    json.beginObject();
    json.key(QStringView(u"a \"key\"\n"));
    json.string(tricky);
    json.key(QLatin1StringView("empty"));
    json.beginArray();
    json.endArray();
    json.key(QLatin1StringView("list"));
    json.beginArray();
    json.beginObject();
    json.key(QLatin1StringView("n"));
    json.integer(large);
    json.key(QLatin1StringView("neg"));
    json.integer(-42);
    json.endObject();
    json.beginObject();
    json.endObject();
    json.string(QString());
    json.boolean(true);
    json.boolean(false);
    json.endArray();
    json.key(QLatin1StringView("z"));
    json.beginObject();
    json.key(QStringView(tricky).right(12));
    json.integer(7);
    json.endObject();
    json.endObject();

    const QByteArray written = json.take();
    EXPECT_EQ(written, QJsonDocument(expected).toJson(QJsonDocument::Compact));
    EXPECT_EQ(QJsonDocument::fromJson(written).object(), expected);
}
