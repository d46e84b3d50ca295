// The service's XML replies through ZephaneEventsXMLParser: any bytes, parsed once and then again
// on the same parser (entries accumulate until resetArray), reporting to a delegate that reads
// everything it is handed; and the first answer the engine takes of such a reply
// (ZPXMLParserController::firstAttributes), which must be what a whole read finds first.

#include "fuzz/support/FuzzWorld.h"

#include "common/script/ZephaneEventsXMLParser.h"
#include "common/script/ZephaneEventsXMLParserDelegate.h"
#include "common/utility/ZPXMLParserController.h"

namespace {

class ReadingDelegate : public ZephaneEventsXMLParserDelegate {
public:
    void parsedData(const QVariantMap &data) override { held += fuzzworld::describe(data).size(); }
    void parsedListingOutput(const QVariantList &items) override { held += items.size(); }
    void parseError(const QString &errorDescription, const QByteArray &data) override
    {
        held += errorDescription.size() + data.size();
    }
    qsizetype held = 0;
};

} // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***)
{
    fuzzworld::setUp(MainBundle::Application::Windowed);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QByteArray reply = fuzzworld::bytes(data, size);
    ReadingDelegate delegate;
    ZephaneEventsXMLParser parser;
    parser.setDelegate(&delegate);
    parser.parseXMLFile(reply);
    const qsizetype first = parser.item().size();
    parser.parseXMLFile(reply);
    // Entries accumulate: the same reply twice gives twice the entries.
    if (parser.item().size() != 2 * first)
        fuzzworld::violated("the same reply parsed twice did not give twice its entries");
    parser.resetArray();
    if (!parser.item().isEmpty())
        fuzzworld::violated("entries left after resetArray");
    parser.myData();

    QString unreadable;
    const QVariantMap answer = ZPXMLParserController::firstAttributes(reply, &unreadable);
    if (answer.isEmpty() == unreadable.isEmpty())
        fuzzworld::violated("a first answer came with a reason it could not be read, or neither came");
    if (!answer.isEmpty()) {
        ZPXMLParserController whole(reply);
        whole.parseXML();
        if (whole.iTemArray().value(0).toMap() != answer)
            fuzzworld::violated("the first answer is not what a whole read finds first");
    }
    return 0;
}
