#include "common/platform/BoundedXmlReader.h"

BoundedXmlReader::BoundedXmlReader(const QByteArray &data, const Bounds &bounds)
    : BoundedXmlReader(QString::fromUtf8(data), bounds)
{
    // The bound follows the bytes given, not the decoded text's length.
    mMaxHeld = bounds.maxHeldBytes(data.size());
}

BoundedXmlReader::BoundedXmlReader(const QString &text, const Bounds &bounds)
    : mText(text), mReader(mText), mBounds(bounds), mMaxHeld(bounds.maxHeldBytes(text.size()))
{
    // The decoded copy is the reader's own.
    mHeld = 2 * qint64(mText.size());
}

QString BoundedXmlReader::refusal(QStringView text, DocumentType documentType)
{
    if (text.contains(QChar(u'\0')))
        return QStringLiteral("it holds a NUL character");
    // Anywhere, not only before the first element: Qt's reader takes a document type after it too.
    if (text.contains(u"<!ENTITY"))
        return QStringLiteral("it declares an entity");
    for (qsizetype at = text.indexOf(u"<!DOCTYPE"); at >= 0; at = text.indexOf(u"<!DOCTYPE", at + 1)) {
        if (documentType == DocumentType::Refused)
            return QStringLiteral("it has a document type declaration, which this format never has");
        // Up to its end outside quotes: an internal subset ("[") may declare entities and defaults.
        QChar quote;
        for (qsizetype i = at + 9; i < text.size(); ++i) {
            const QChar c = text.at(i);
            if (!quote.isNull()) {
                if (c == quote)
                    quote = QChar();
            } else if (c == u'"' || c == u'\'') {
                quote = c;
            } else if (c == u'[') {
                return QStringLiteral("its document type declaration has an internal subset");
            } else if (c == u'>') {
                break;
            }
        }
    }
    return {};
}

QXmlStreamReader::TokenType BoundedXmlReader::readNext()
{
    if (!mScreened) {
        mScreened = true;
        const QString why = refusal(mText, mBounds.documentType);
        if (!why.isEmpty()) {
            refuse(why);
            return QXmlStreamReader::Invalid;
        }
        if (!hold(0))
            return QXmlStreamReader::Invalid;
    }
    const QXmlStreamReader::TokenType token = mReader.readNext();
    if (token == QXmlStreamReader::DTD && mBounds.documentType == DocumentType::Refused) {
        refuse(QStringLiteral("a document type declaration"));
        return QXmlStreamReader::Invalid;
    }
    if (token == QXmlStreamReader::EntityReference) {
        refuse(QStringLiteral("a reference to the entity %1").arg(mReader.name()));
        return QXmlStreamReader::Invalid;
    }
    return token;
}

bool BoundedXmlReader::hold(qint64 bytes)
{
    mHeld += bytes;
    if (mHeld <= mMaxHeld)
        return true;
    if (!mReader.hasError())
        refuse(QStringLiteral("reading it would hold over %1 bytes").arg(mMaxHeld));
    return false;
}

void BoundedXmlReader::refuse(const QString &why)
{
    mRefused = true;
    mReader.raiseError(QStringLiteral("refused: %1").arg(why));
}
