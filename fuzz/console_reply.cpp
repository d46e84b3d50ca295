// The console's poll replies from untrusted bytes: any JSON, any number (a number past a 64-bit
// integer once converted with undefined behaviour), read and decoded as the polling does.

#include "fuzz/support/FuzzWorld.h"

#include "engine/remote/PollReply.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

extern "C" int LLVMFuzzerInitialize(int *, char ***)
{
    fuzzworld::setUp(MainBundle::Application::Engine);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    QJsonParseError error{};
    const QJsonDocument document = QJsonDocument::fromJson(fuzzworld::bytes(data, size), &error);
    if (error.error != QJsonParseError::NoError)
        return 0;
    const QJsonValue value = document.isArray() ? QJsonValue(document.array()) : QJsonValue(document.object());
    if (const auto reply = PollReply::read(value))
        reply->decoded();
    PollReply::fileData(value);
    return 0;
}
