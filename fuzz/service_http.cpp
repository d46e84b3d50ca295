// Requests of one connection of the stand-in service through ServiceHttpParser, read whole and
// read in small pieces: both give the same requests and the same failure.

#include "fuzz/support/FuzzWorld.h"

#include "standins/service/ServiceHttpParser.h"

#include <QList>

namespace {

struct Outcome {
    QList<ServiceHttpRequest> requests;
    bool failed = false;
    int status = 0;
};

bool sameRequest(const ServiceHttpRequest &a, const ServiceHttpRequest &b)
{
    return a.method == b.method && a.path == b.path && a.query.toString() == b.query.toString() &&
           a.headers == b.headers && a.body == b.body;
}

Outcome read(const QByteArray &stream, qsizetype step)
{
    ServiceHttpParser parser;
    Outcome outcome;
    for (qsizetype at = 0; at < stream.size(); at += step) {
        parser.feed(stream.mid(at, step));
        ServiceHttpRequest request;
        while (parser.next(&request)) {
            request.keepAlive();
            request.queryValue(QStringLiteral("id"));
            outcome.requests.append(request);
        }
    }
    outcome.failed = parser.failed();
    outcome.status = parser.errorStatus();
    return outcome;
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***)
{
    fuzzworld::setUp(MainBundle::Application::Engine);
    return 0;
}

// Byte 0: the size of the pieces; the rest: the bytes the client sends.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size < 1)
        return 0;
    const QByteArray stream = fuzzworld::bytes(data + 1, size - 1);
    if (stream.isEmpty())
        return 0;
    const Outcome whole = read(stream, stream.size());
    const Outcome pieces = read(stream, 1 + data[0] % 64);
    if (whole.failed != pieces.failed || (whole.failed && whole.status != pieces.status))
        fuzzworld::violated("the parser fails differently when the request comes in pieces");
    // A stream that fails in pieces may fail before a request that the whole read still gave.
    if (!whole.failed && whole.requests.size() != pieces.requests.size())
        fuzzworld::violated("the parser finds other requests when they come in pieces");
    for (qsizetype i = 0; i < qMin(whole.requests.size(), pieces.requests.size()); ++i)
        if (!sameRequest(whole.requests.at(i), pieces.requests.at(i)))
            fuzzworld::violated("a request reads differently when it comes in pieces");
    return 0;
}
