#include "common/platform/BoundedXmlReader.h"

#include <gtest/gtest.h>

namespace {

using DocumentType = BoundedXmlReader::DocumentType;

// The error a whole read ends with; empty when it reads to the end.
QString readThrough(const QByteArray &text, DocumentType documentType)
{
    BoundedXmlReader::Bounds bounds;
    bounds.documentType = documentType;
    BoundedXmlReader reader(text, bounds);
    while (!reader.atEnd())
        reader.readNext();
    return reader.hasError() ? reader.errorString() : QString();
}

// Each level refers ten times to the one below: ten kilobytes that Qt would expand into gigabytes.
QByteArray laughs(const char *before = "", const char *after = "")
{
    QByteArray text = QByteArray(before) + "<!DOCTYPE r [<!ENTITY l0 \"lol\">";
    for (int level = 1; level < 10; ++level) {
        text += "<!ENTITY l" + QByteArray::number(level) + " \"";
        for (int i = 0; i < 10; ++i)
            text += "&l" + QByteArray::number(level - 1) + ";";
        text += "\">";
    }
    return text + "]>" + after;
}

} // namespace

TEST(BoundedXmlReader, DocumentTypesAndEntitiesAreRefusedBeforeAnythingIsExpanded)
{
    struct Case {
        const char *what;
        QByteArray text;
        DocumentType documentType;
        const char *refusal; // empty when the text is read
    };
    const Case cases[] = {
        {"entities referred to over and over", laughs("", "<r>&l9;</r>"), DocumentType::Refused, "declares an entity"},
        {"the same where a format may name its type", laughs("", "<r>&l9;</r>"), DocumentType::WithoutInternalSubset,
         "declares an entity"},
        // Qt's reader takes a document type after the top element and even inside it.
        {"a document type after the top element", laughs("<r/>"), DocumentType::Refused, "declares an entity"},
        {"a bare one after it", "<r/><!DOCTYPE r>", DocumentType::Refused, "document type"},
        {"a document type inside an element", "<r><!DOCTYPE r></r>", DocumentType::Refused, "document type"},
        {"a bare document type where the format has none", "<!DOCTYPE r><r/>", DocumentType::Refused, "document type"},
        {"a bare document type where the format may have one", "<!DOCTYPE xbel><xbel/>",
         DocumentType::WithoutInternalSubset, ""},
        {"an outside identifier with a bracket in quotes", "<!DOCTYPE x SYSTEM \"a[b\"><x/>",
         DocumentType::WithoutInternalSubset, ""},
        {"an internal subset without entities", "<!DOCTYPE x [<!ATTLIST x a CDATA \"yyyy\">]><x/>",
         DocumentType::WithoutInternalSubset, "internal subset"},
        // Decoded as UTF-8 whatever the declaration says: no other spelling of "<!DOCTYPE" gets by.
        {"a declaration naming UTF-7", "<?xml version=\"1.0\" encoding=\"UTF-7\"?><r>+ADw-!DOCTYPE r+AD4-</r>",
         DocumentType::Refused, ""},
        {"UTF-16", QByteArray("\xff\xfe<\0r\0/\0>\0", 10), DocumentType::Refused, "NUL"},
        {"an undeclared entity", "<r>&x;</r>", DocumentType::Refused, "x"},
        {"the predefined entities and references", "<r a=\"&lt;&#65;\">&amp;&#x42;</r>", DocumentType::Refused, ""},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        const QString error = readThrough(c.text, c.documentType);
        if (!*c.refusal)
            EXPECT_TRUE(error.isEmpty()) << qPrintable(error);
        else
            EXPECT_TRUE(error.contains(QLatin1String(c.refusal))) << qPrintable(error);
    }
}

TEST(BoundedXmlReader, WhatTheCallerKeepsIsBoundedByTheInputsSize)
{
    const QByteArray text = "<r>" + QByteArray(100000, 'x') + "</r>";
    BoundedXmlReader::Bounds bounds;
    bounds.minHeldBytes = 1000;
    bounds.heldBytesPerByte = 4;
    BoundedXmlReader reader(text, bounds);
    EXPECT_EQ(reader.maxHeld(), 1000 + 4 * text.size());
    int kept = 0;
    while (!reader.atEnd()) {
        if (reader.readNext() == QXmlStreamReader::StartElement && reader.hold(3 * text.size()))
            ++kept;
    }
    // The decoded text (two bytes a character) and one more keep of 3 bytes a byte pass the bound.
    EXPECT_EQ(kept, 0);
    ASSERT_TRUE(reader.hasError());
    EXPECT_TRUE(reader.errorString().contains(QString::number(reader.maxHeld()))) << qPrintable(reader.errorString());
}
