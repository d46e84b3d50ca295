// Keyed archives from untrusted bytes (binary or XML property lists). What unarchives nests within
// the decoder's bound and is archived again, read back from the binary form and from its XML form: the same entries.

#include "fuzz/support/FuzzWorld.h"
#include "fuzz/support/SameValue.h"

#include "common/platform/KeyedArchive.h"
#include "common/platform/PropertyList.h"

extern "C" int LLVMFuzzerInitialize(int *, char ***)
{
    fuzzworld::setUp(MainBundle::Application::Engine);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    QString error;
    const auto entries = KeyedArchive::unarchive(fuzzworld::bytes(data, size), &error);
    if (!entries)
        return 0;
    // Objects refer to each other by number: however they chain, what unarchives stays within the
    // decoder's depth bound (512 objects, each at most a container and its members).
    if (fuzzworld::nestingDepth(*entries) > 2 * 512 + 2)
        fuzzworld::violated("an archive unarchived past the nesting bound");
    const QByteArray archived = KeyedArchive::archivedData(*entries, &error);
    if (archived.isEmpty())
        return 0; // a value without an archived form is refused, not written wrongly
    const auto again = KeyedArchive::unarchive(archived, &error);
    if (!again)
        fuzzworld::violated("an archive we wrote does not unarchive", error);
    if (!fuzzworld::sameValue(*entries, *again, false))
        fuzzworld::violated("the binary archive round trip changed the entries");

    const QByteArray xml = PropertyList::toData(PropertyList::fromData(archived), PropertyList::Format::Xml);
    if (xml.isEmpty())
        fuzzworld::violated("an archive we wrote has no XML form");
    const auto fromXml = KeyedArchive::unarchive(xml, &error);
    if (!fromXml)
        fuzzworld::violated("the XML form of an archive we wrote does not unarchive", error);
    if (!fuzzworld::sameValue(*entries, *fromXml, true))
        fuzzworld::violated("the XML archive round trip changed the entries");
    return 0;
}
