#include "common/logging/LogLine.h"

QString LogLine::bounded(const QString &message)
{
    if (message.size() <= kMaxMessageLength)
        return message;
    qsizetype keep = kMaxMessageLength;
    // Never half a surrogate pair: the line must stay encodable.
    if (message.at(keep - 1).isHighSurrogate())
        --keep;
    return message.left(keep) + QStringLiteral("... (%1 characters cut)").arg(message.size() - keep);
}
