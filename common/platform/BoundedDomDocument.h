#pragma once

#include "platform/Result.h"

#include <QByteArray>
#include <QDomDocument>
#include <QString>

// Every DOM read of XML that someone else may have written (day files in a user's folder, a
// user's places file, a device's description on the network) goes through here. Qt builds and
// frees the DOM tree recursively, one stack frame per level, so a file nested deep enough would
// end the program; its depth is counted first by a flat stream pass and a deeper file is refused.
class BoundedDomDocument {
public:
    BoundedDomDocument() = delete;

    static constexpr int kMaxDepth = 512;

    // The parsed document, or why there is none: not well-formed, or nested deeper than maxDepth
    // elements. A refusal for depth is also written to the log, naming `source` (a path or a
    // short description).
    static Result<QDomDocument> parse(const QByteArray &text, const QString &source, int maxDepth = kMaxDepth);
};
