#pragma once

#include "common/platform/BoundedXmlReader.h"
#include "common/platform/Result.h"

#include <QByteArray>
#include <QDomDocument>
#include <QString>

// Every DOM read of XML that someone else may have written (a user's places file, a device's
// description on the network) goes through here. Qt builds and frees the DOM tree recursively,
// one stack frame per level, so a file nested deep enough would end the program; and a DOM node
// costs hundreds of bytes, an element's first attribute a couple of kilobytes. A flat stream pass
// first counts the depth and what the tree will hold, node by node, and refuses a file past
// either bound, as it refuses a document type the format does not allow (BoundedXmlReader).
class BoundedDomDocument {
public:
    BoundedDomDocument() = delete;

    static constexpr int kMaxDepth = 512;

    // What a DOM tree may hold: a floor that fits any small file and a factor that fits an
    // ordinary one of many short elements (about 15 times its size; one of attributed
    // elements, more).
    static BoundedXmlReader::Bounds defaultBounds(BoundedXmlReader::DocumentType documentType =
                                                      BoundedXmlReader::DocumentType::Refused)
    {
        return {documentType, 16 * 1024 * 1024, 32};
    }

    // The parsed document, or why there is none: not well-formed, a document type or entity,
    // nested deeper than maxDepth elements, or holding more than the bounds allow. A refusal is
    // also written to the log, naming `source` (a path or a short description).
    static Result<QDomDocument> parse(const QByteArray &text, const QString &source, int maxDepth = kMaxDepth);
    static Result<QDomDocument> parse(const QByteArray &text, const QString &source,
                                      const BoundedXmlReader::Bounds &bounds, int maxDepth = kMaxDepth);
};
