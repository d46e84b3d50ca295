// The transfer engine's error text through both error parsers: the one of engine runs (transfer
// and link runs) and the one of one-shot commands, and the line helpers they share.

#include "fuzz/support/FuzzWorld.h"

#include "tests/engine/runner/FakeParserDelegate.h"

#include "engine/runner/QuarvelCoreOperationErrorParserController.h"
#include "engine/runner/QuarvelUniversalErrorParserController.h"
#include "engine/runner/QuarvelUniversalErrorParserProtocol.h"
#include "common/utility/EngineLineDecoder.h"

namespace {

class OneShotReceiver : public QuarvelUniversalErrorParserProtocol {
public:
    bool answersErrorReceived() const override { return true; }
    void errorReceivedWithErrorData(const QuarvelOperationErrorDataModel &) override { ++received; }
    int received = 0;
};

} // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***)
{
    fuzzworld::setUp(MainBundle::Application::Engine);
    return 0;
}

// Byte 0: operation type and link run; the rest: the bytes of the error file.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size < 1)
        return 0;
    const uint8_t flags = data[0];
    EngineLineDecoder decoder;
    const QString text = decoder.feed(fuzzworld::bytes(data + 1, size - 1)) + decoder.takeRest();

    FakeParserDelegate delegate;
    delegate.type = flags & 3;
    delegate.detailedType = (flags >> 2) & 7;
    QuarvelCoreOperationErrorParserController engineRun;
    engineRun.setOpDelegate(&delegate);
    if (flags & 0x20) {
        engineRun.parseLinkErrorString(text, nullptr);
        engineRun.completePendingLinkFilesFailedDetails();
    } else {
        engineRun.parseErrorString(text, nullptr);
    }
    const QStringList lines = text.split(QLatin1Char('\n'));
    for (const QString &line : lines) {
        engineRun.errorDictionary(line);
        engineRun.errorDictionaryDedupFlow(line);
        QuarvelCoreOperationErrorParserController::getArrayOfChecksumWithFileName(line);
        QuarvelCoreOperationErrorParserController::removeUnwantedChars(line);
        QuarvelBaseErrorParserController::pathvalueForError(line);
        QuarvelUniversalErrorParserController::getFileNameFromSkippingError(line);
        QuarvelUniversalErrorParserController::errorDictionary(line);
    }

    OneShotReceiver receiver;
    QuarvelUniversalErrorParserController oneShot;
    oneShot.setDelegate(&receiver);
    oneShot.parseErrorWithOutput(text);
    return 0;
}
