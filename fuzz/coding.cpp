// The coding helpers that take text from outside: JSON and Base64 JSON, gzip in Base64 (the
// console's policy and adoption records), and the date and number texts of the engine's lines.
// What unpacks stays within its bound, and what was packed unpacks to the same text.

#include "fuzz/support/FuzzWorld.h"

#include "common/utility/ZPUtilityBase.h"
#include "common/utility/urlEncode.h"

namespace {
// What the helpers unpack at most.
constexpr qsizetype kMaxUnzippedBytes = 4 * 1024 * 1024;
} // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***)
{
    fuzzworld::setUp(MainBundle::Application::Engine);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QByteArray raw = fuzzworld::bytes(data, size);
    const QString text = QString::fromUtf8(raw);

    ZPUtilityBase::getObjectFromJSONString(text);
    ZPUtilityBase::getBase64DecodedObjectFromString(text);

    if (const auto unpacked = ZPUtilityBase::gunzipData(raw))
        if (unpacked->size() > kMaxUnzippedBytes)
            fuzzworld::violated("gzip data unpacked past its bound");
    const QString decompressed = ZPUtilityBase::decompressedStringFromString(text);
    if (decompressed.size() > kMaxUnzippedBytes)
        fuzzworld::violated("a compressed text unpacked past its bound");
    if (raw.size() <= 64 * 1024) {
        const QString packed = ZPUtilityBase::getCompressedStringFromString(text);
        if (ZPUtilityBase::decompressedStringFromString(packed) != text)
            fuzzworld::violated("a packed text does not unpack to itself", packed.left(200));
    }

    ZPUtilityBase::convertDateFormatToUnixWithIntegerType(text);
    ZPUtilityBase::convertDateFormatToGMT(text);
    ZPUtilityBase::compareDates(text, text);
    ZPUtilityBase::removePrefixedZeroesFromString(text);
    ZPUtilityBase::appendZeroesToString(text);
    ZPUtilityBase::getVornOutSpecialFileName(text);
    ZPUtilityBase::getVornOutFileName1(text);
    ZPUtilityBase::getFileName(text);
    ZPUtilityBase::dateFromString(text);
    ZPUtilityBase::serverDateFromString(text);
    ZPUtilityBase::parseSessionLogTime(text);
    return 0;
}
