// Property lists from untrusted bytes, XML or binary, through PropertyList::fromData (which runs
// PropertyListBounds first). What reads nests no deeper than the bound, and is written back in both
// forms and must read back equal.

#include "fuzz/support/FuzzWorld.h"
#include "fuzz/support/SameValue.h"

#include "common/platform/PropertyList.h"
#include "common/platform/PropertyListBounds.h"

namespace {

void roundTrip(const QVariant &value, PropertyList::Format format)
{
    const bool xml = format == PropertyList::Format::Xml;
    const QByteArray written = PropertyList::toData(value, format);
    if (written.isEmpty())
        fuzzworld::violated(xml ? "a convertible value gave no XML"
                                : "a convertible value gave no binary form");
    QString error;
    const QVariant again = PropertyList::fromData(written, &error);
    if (!again.isValid())
        fuzzworld::violated(xml ? "written XML does not read back" : "written binary does not read back",
                            error + QStringLiteral("\n") + QString::fromUtf8(written.left(2000)));
    if (!fuzzworld::sameValue(value, again, xml))
        fuzzworld::violated(xml ? "XML round trip changed the value" : "binary round trip changed the value",
                            fuzzworld::describe(value) + QStringLiteral("\nbecame\n") +
                                fuzzworld::describe(again));
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***)
{
    fuzzworld::setUp(MainBundle::Application::Engine);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QByteArray input = fuzzworld::bytes(data, size);
    QString why;
    PropertyListBounds().admits(input, &why);
    QString error;
    const QVariant value = PropertyList::fromData(input, &error);
    // What reads never nests deeper than the bound, however the text hid its tags.
    if (value.isValid() && fuzzworld::nestingDepth(value) > PropertyListBounds().maxDepth)
        fuzzworld::violated("a list read past the nesting bound", fuzzworld::describe(value).left(200));
    // Only a value with a written form goes round (a date past the format's range has none).
    if (!value.isValid() || PropertyList::toData(value, PropertyList::Format::Xml).isEmpty())
        return 0;
    roundTrip(value, PropertyList::Format::Binary);
    roundTrip(value, PropertyList::Format::Xml);
    return 0;
}
