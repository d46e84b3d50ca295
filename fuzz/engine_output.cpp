// The transfer engine's output as the runner reads it: bytes cut at arbitrary places through
// EngineLineDecoder, and the lines it completes through the output parser of a transfer or link
// run, reporting to a recording engine operation.

#include "fuzz/support/FuzzWorld.h"

#include "tests/engine/runner/FakeParserDelegate.h"

#include "engine/runner/QuarvelCoreOperationOutputParserController.h"
#include "common/utility/EngineLineDecoder.h"

namespace {

QuarvelEngineTimings noPauses()
{
    QuarvelEngineTimings timings;
    timings.slowDownPause = std::chrono::milliseconds(0);
    timings.linkSlowDownPause = std::chrono::milliseconds(0);
    timings.syncFilePause = std::chrono::milliseconds(0);
    return timings;
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***)
{
    fuzzworld::setUp(MainBundle::Application::Engine);
    return 0;
}

// Byte 0: operation type, link run, skip of processed paths; byte 1: the size of the reads;
// the rest: the bytes of the output file.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size < 2)
        return 0;
    const uint8_t flags = data[0];
    const qsizetype step = 1 + data[1] % 32;
    const QByteArray output = fuzzworld::bytes(data + 2, size - 2);

    // However the bytes are cut, the same text comes out.
    EngineLineDecoder whole;
    const QString expected = whole.feed(output) + whole.takeRest();
    EngineLineDecoder decoder;
    QString lines;
    for (qsizetype at = 0; at < output.size(); at += step)
        lines += decoder.feed(output.mid(at, step));
    const QString rest = decoder.takeRest();
    if (lines + rest != expected)
        fuzzworld::violated("the decoded text depends on where the reads cut the bytes");
    if (decoder.hasRest())
        fuzzworld::violated("bytes left after takeRest");

    FakeParserDelegate delegate;
    delegate.type = flags & 3;
    delegate.detailedType = (flags >> 2) & 7;
    delegate.inSync.insert(QStringLiteral("/a"));
    QuarvelCoreOperationOutputParserController parser;
    parser.setOpDelegate(&delegate);
    parser.setTimings(noPauses());
    parser.setShouldSkipAlreadyProcessedPath(flags & 0x20);
    if (flags & 0x40)
        parser.parseLinkOutputForEngine(lines);
    else
        parser.parseOutputForEngine(lines);
    if (!rest.isEmpty())
        parser.parseOutputForEngine(rest);
    return 0;
}
