#pragma once

#include <QByteArray>
#include <QString>
#include <QStringView>
#include <QXmlStreamReader>

// Every stream read of XML that someone else wrote (a day file in a user's folder, a reply in the
// service's name, a device's description) goes through here. The text is decoded as UTF-8 first,
// so what is screened is what the parser sees whatever encoding a declaration names. A document
// type declaration is refused before parsing: Qt expands an internal entity at every reference,
// bounding one expansion but not how often it is referred to, so a few kilobytes could grow into
// gigabytes. Without one, no entity can be declared and nothing read is longer than its source;
// what a reader keeps per element is counted through hold() against a bound set by the input's
// size.
class BoundedXmlReader {
public:
    enum class DocumentType {
        Refused,               // the format never has one
        WithoutInternalSubset, // a name and an outside identifier only ("<!DOCTYPE xbel>")
    };

    struct Bounds {
        DocumentType documentType = DocumentType::Refused;
        // What the reader's results may hold: a floor for small inputs and a few times the input's
        // size above it (the decoded text itself included).
        qint64 minHeldBytes = 4 * 1024 * 1024;
        qint64 heldBytesPerByte = 8;
        qint64 maxHeldBytes(qint64 inputBytes) const { return minHeldBytes + heldBytesPerByte * inputBytes; }
    };

    explicit BoundedXmlReader(const QByteArray &data, const Bounds &bounds);
    explicit BoundedXmlReader(const QByteArray &data) : BoundedXmlReader(data, Bounds()) {}
    explicit BoundedXmlReader(const QString &text, const Bounds &bounds);
    explicit BoundedXmlReader(const QString &text) : BoundedXmlReader(text, Bounds()) {}
    BoundedXmlReader(const BoundedXmlReader &) = delete;
    BoundedXmlReader &operator=(const BoundedXmlReader &) = delete;

    // The next token; a refused text, a document type or an entity reference ends the read with
    // an error naming it.
    QXmlStreamReader::TokenType readNext();
    bool atEnd() const { return mReader.atEnd(); }
    bool hasError() const { return mReader.hasError(); }
    QString errorString() const { return mReader.errorString(); }
    // Whether the read ended on one of the refusals above or on hold()'s bound, not on a fault of
    // the text's form: what a caller may report as refused rather than as no XML.
    bool refused() const { return mRefused; }
    qint64 lineNumber() const { return mReader.lineNumber(); }
    // The parser itself, for the current token's names, text and attributes.
    const QXmlStreamReader &stream() const { return mReader; }

    // Counts bytes the caller is about to keep; false, and the read ends with an error, once the
    // total passes the bound.
    bool hold(qint64 bytes);
    qint64 held() const { return mHeld; }
    qint64 maxHeld() const { return mMaxHeld; }

    // Why a text may not be read at all (a NUL, a document type the format does not allow, an
    // entity declaration); empty when it may.
    static QString refusal(QStringView text, DocumentType documentType);

private:
    QString mText;
    QXmlStreamReader mReader;
    Bounds mBounds;
    qint64 mMaxHeld;
    qint64 mHeld = 0;
    bool mScreened = false;
    bool mRefused = false;

    void refuse(const QString &why);
};
