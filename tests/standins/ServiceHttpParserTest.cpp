#include "standins/service/ServiceHttpParser.h"

#include <QBuffer>
#include <QUrl>
#include <QUrlQuery>

#include <gtest/gtest.h>

TEST(ServiceHttpParser, TakesRequestsThatArriveInPiecesOrBackToBack)
{
    ServiceHttpParser parser;
    const QByteArray first =
        "POST /qvorn/upload/chunk?upload=t1&offset=0&path=%2FMac%2Fa%20b.txt HTTP/1.1\r\n"
        "Host: 127.0.0.1\r\nContent-Length: 5\r\nAuthorization: Bearer abc\r\n\r\nhello";
    const QByteArray second = "GET /health HTTP/1.1\r\nConnection: close\r\n\r\n";
    ServiceHttpRequest request;
    parser.feed(first.left(20));
    EXPECT_FALSE(parser.next(&request));
    parser.feed(first.mid(20, first.size() - 22));
    EXPECT_FALSE(parser.next(&request)) << "the body is not complete yet";
    parser.feed(first.right(2) + second);
    ASSERT_TRUE(parser.next(&request));
    EXPECT_EQ(request.method, QByteArray("POST"));
    EXPECT_EQ(request.path, QStringLiteral("/qvorn/upload/chunk"));
    EXPECT_EQ(request.queryValue(QStringLiteral("path")), QStringLiteral("/Mac/a b.txt"));
    EXPECT_EQ(request.header("AUTHORIZATION"), QByteArray("Bearer abc"));
    EXPECT_EQ(request.body, QByteArray("hello"));
    EXPECT_TRUE(request.keepAlive());
    ASSERT_TRUE(parser.next(&request));
    EXPECT_EQ(request.path, QStringLiteral("/health"));
    EXPECT_FALSE(request.keepAlive());
    EXPECT_FALSE(parser.next(&request));
    EXPECT_FALSE(parser.failed());
}

TEST(ServiceHttpParser, RefusesWhatItDoesNotSpeak)
{
    struct Case {
        QByteArray input;
        int status;
    };
    const Case cases[] = {
        {"GARBAGE\r\n\r\n", 400},
        {"GET /x HTTP/1.1\r\nContent-Length: -4\r\n\r\n", 400},
        {"POST /x HTTP/1.1\r\nContent-Length: 999999999999\r\n\r\n", 413},
        {"POST /x HTTP/1.1\r\nTransfer-Encoding: chunked\r\n\r\n", 501},
        {"GET /x HTTP/1.1\r\nNoColonHere\r\n\r\n", 400},
        {"GET /x HTTP/1.1\r\nX: " + QByteArray(ServiceHttpParser::kMaxHeaderBytes + 10, 'a'), 431},
    };
    for (const Case &c : cases) {
        ServiceHttpParser parser;
        parser.feed(c.input);
        ServiceHttpRequest request;
        EXPECT_FALSE(parser.next(&request)) << c.input.left(40).constData();
        EXPECT_TRUE(parser.failed()) << c.input.left(40).constData();
        EXPECT_EQ(parser.errorStatus(), c.status) << c.input.left(40).constData();
    }
}

TEST(ServiceHttpParser, TargetsComeApartAsQUrlTakesThemApart)
{
    // Plain targets are taken apart by hand, others by QUrl: both must give what QUrl gives.
    const QByteArray targets[] = {
        "/qvorn/upload/check?path=%2FMac%2Fa%20b%26c%3Dd.txt&size=5&md5=&inline=1",
        "/qvorn/list?path=/Mac/x+y&path2=%2B%41%e2%82%ac",
        "/sc/vorn/browseFolder",
        "/a%20b/c?q",
        "/x?a=1&a=2&&b=%zz",
        "/x?name=\xc3\xa9t\xc3\xa9&raw=a b",
        "/%E2%82%AC?x=%25",
    };
    for (const QByteArray &target : targets) {
        ServiceHttpParser parser;
        parser.feed("GET " + target + " HTTP/1.1\r\nHost: h\r\n\r\n");
        ServiceHttpRequest request;
        const QUrl url = QUrl::fromEncoded("http://localhost" + target);
        if (target.contains(' ')) {
            EXPECT_FALSE(parser.next(&request)) << target.constData();
            continue;
        }
        ASSERT_TRUE(parser.next(&request)) << target.constData();
        EXPECT_EQ(request.path, url.path(QUrl::FullyDecoded)) << target.constData();
        const QUrlQuery expected(url.query(QUrl::FullyEncoded));
        EXPECT_EQ(request.query.queryItems(QUrl::FullyDecoded), expected.queryItems(QUrl::FullyDecoded))
            << target.constData();
    }
}

namespace {
// What the server's TLS reads give, taken from a device: up to the bytes asked for.
ServiceHttpParser::Reader readerOf(QIODevice *device)
{
    return [device](char *into, qint64 most) { return device->read(into, most); };
}
} // namespace

TEST(ServiceHttpParser, ReadsStraightFromADeviceAcrossRequests)
{
    // A large body read in small pieces, then a second request in the same read as the body's end.
    const QByteArray body = QByteArray(300000, 'q') + "end";
    const QByteArray stream = "POST /up HTTP/1.1\r\nContent-Length: " + QByteArray::number(body.size()) +
                              "\r\n\r\n" + body + "GET /next HTTP/1.1\r\n\r\n";
    QBuffer device;
    device.setData(QByteArray());
    ASSERT_TRUE(device.open(QIODevice::ReadWrite));
    ServiceHttpParser parser;
    QList<ServiceHttpRequest> taken;
    for (qsizetype at = 0; at < stream.size(); at += 16381) {
        const qint64 readAt = device.pos();
        device.seek(device.size());
        device.write(stream.mid(at, 16381));
        device.seek(readAt);
        ServiceHttpRequest request;
        while (parser.readFrom(readerOf(&device)) > 0)
            while (parser.next(&request))
                taken.append(request);
    }
    ASSERT_EQ(taken.size(), 2);
    EXPECT_EQ(taken.at(0).path, QStringLiteral("/up"));
    EXPECT_EQ(taken.at(0).body, body);
    EXPECT_EQ(taken.at(1).path, QStringLiteral("/next"));
    EXPECT_TRUE(taken.at(1).body.isEmpty());
    EXPECT_FALSE(parser.failed());
}

TEST(ServiceHttpParser, BodiesInReusedBuffersHoldOnlyTheirOwnBytes)
{
    // Each body goes back to the pool once taken, as the server gives it back once answered; the
    // next, smaller or larger, must come out whole and without the bytes of the one before.
    const QList<QByteArray> bodies = {QByteArray(300000, 'a'), QByteArray(70000, 'b') + "tail",
                                      QByteArray(524288, 'c'), QByteArray(), QByteArray(100000, 'd')};
    QByteArray stream;
    for (const QByteArray &body : bodies)
        stream +=
            "POST /up HTTP/1.1\r\nContent-Length: " + QByteArray::number(body.size()) + "\r\n\r\n" + body;
    for (const qsizetype piece : {qsizetype(65536), qsizetype(9973), stream.size()}) {
        ServiceBodyPool pool;
        ServiceHttpParser parser(&pool);
        QBuffer device;
        ASSERT_TRUE(device.open(QIODevice::ReadWrite));
        QList<QByteArray> taken;
        for (qsizetype at = 0; at < stream.size(); at += piece) {
            const qint64 readAt = device.pos();
            device.seek(device.size());
            device.write(stream.mid(at, piece));
            device.seek(readAt);
            ServiceHttpRequest request;
            while (parser.readFrom(readerOf(&device)) > 0) {
                while (parser.next(&request)) {
                    taken.append(QByteArray(request.body.constData(), request.body.size()));
                    pool.giveBack(std::move(request.body));
                }
            }
        }
        ASSERT_EQ(taken.size(), bodies.size()) << "pieces of " << piece;
        for (qsizetype i = 0; i < bodies.size(); ++i)
            EXPECT_EQ(taken.at(i), bodies.at(i)) << "body " << i << ", pieces of " << piece;
        EXPECT_FALSE(parser.failed());
    }
}
