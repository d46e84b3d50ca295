// The console's item lines and its propagated policy messages: item text as the polling flow and
// parent accounts send it through ConsoleItemLine and the account status poll's item reader, and
// JSON messages through ConsolePropagatedMessage's filter, for an account with and without groups.

#include "fuzz/support/FuzzWorld.h"

#include "engine/remote/ConsoleAccountStatus.h"
#include "engine/remote/ConsoleItemLine.h"
#include "engine/remote/ConsolePropagatedMessage.h"

#include <QJsonDocument>
#include <QJsonObject>

extern "C" int LLVMFuzzerInitialize(int *, char ***)
{
    fuzzworld::setUp(MainBundle::Application::Engine);
    return 0;
}

// Byte 0: how the items are picked; the rest: item text, and the same bytes as a JSON message.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size < 1)
        return 0;
    const QByteArray raw = fuzzworld::bytes(data + 1, size - 1);
    const QString text = QString::fromUtf8(raw);
    const auto pick = (data[0] & 1) ? ConsoleItemLine::Pick::FirstWithAttributes : ConsoleItemLine::Pick::FirstElement;
    qsizetype unread = 0;
    const QList<QVariantMap> items =
        ConsoleItemLine::items(text, pick, [&unread](const QString &line) { unread += line.size(); });
    // Every item comes from a line of its own: no more items than lines.
    if (items.size() > text.count(QLatin1Char('\n')) + 1)
        fuzzworld::violated("more items than lines", text.left(200));
    ConsoleItemLine::attributes(text);
    ConsoleItemLine::firstAttributed(text);
    ConsoleAccountStatus::firstItem(text);
    for (const QString &name : {QStringLiteral("type"), QStringLiteral("value"), QStringLiteral("channel")})
        ConsoleItemLine::rawAttribute(text, name);

    const QVariantMap message = QJsonDocument::fromJson(raw).object().toVariantMap();
    if (message.isEmpty() || !ConsolePropagatedMessage::isPropagated(message))
        return 0;
    const ConsolePropagatedMessage alone(QStringLiteral("fuzz"), QStringLiteral("fuzz@example.test"));
    const ConsolePropagatedMessage grouped(QStringLiteral("fuzz"), QStringLiteral("fuzz@example.test"),
                                           {QStringLiteral("sales"), QStringLiteral("all")});
    for (const ConsolePropagatedMessage *filter : {&alone, &grouped})
        if (filter->isMeantForAccount(message))
            filter->parse(message);
    return 0;
}
