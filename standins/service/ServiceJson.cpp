#include "standins/service/ServiceJson.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QJsonValue>

#include <cstring>

namespace {
const ServiceJson kUndefined;
} // namespace

// Reads what it is sure QJsonDocument reads the same way; false on anything else.
class ServiceJsonParser {
public:
    explicit ServiceJsonParser(QByteArrayView text) : mAt(text.data()), mEnd(text.data() + text.size()) {}

    bool document(ServiceJson *into)
    {
        skipSpace();
        if (mAt == mEnd || (*mAt != '{' && *mAt != '['))
            return false;
        if (!value(into, 0))
            return false;
        skipSpace();
        return mAt == mEnd;
    }

    static ServiceJson fromQt(const QJsonValue &v)
    {
        ServiceJson out;
        switch (v.type()) {
        case QJsonValue::Null:
            out.mKind = ServiceJson::Kind::Null;
            break;
        case QJsonValue::Bool:
            out.mKind = ServiceJson::Kind::Bool;
            out.mBool = v.toBool();
            break;
        case QJsonValue::Double:
            out.mKind = ServiceJson::Kind::Number;
            out.mIntegral = v.toInteger(0) == v.toInteger(1);
            out.mInteger = v.toInteger(0);
            break;
        case QJsonValue::String:
            out.mKind = ServiceJson::Kind::String;
            out.mText = v.toString();
            break;
        case QJsonValue::Array:
            out.mKind = ServiceJson::Kind::Array;
            for (const QJsonValue &item : v.toArray())
                out.mItems.push_back(fromQt(item));
            break;
        case QJsonValue::Object: {
            out.mKind = ServiceJson::Kind::Object;
            const QJsonObject object = v.toObject();
            for (auto it = object.begin(); it != object.end(); ++it) {
                out.mKeys.push_back(it.key().toStdString());
                out.mItems.push_back(fromQt(it.value()));
            }
            break;
        }
        case QJsonValue::Undefined:
            break;
        }
        return out;
    }

private:
    static constexpr int kDeepest = 64;
    // Room for the members of a file's record at once.
    static constexpr size_t kMembers = 10;

    // A key, in UTF-8: short keys need no allocation.
    bool keyString(std::string *into)
    {
        const char *start = mAt + 1;
        const char *end = start;
        while (end != mEnd && *end != '"' && *end != '\\' && static_cast<unsigned char>(*end) >= 0x20 &&
               static_cast<unsigned char>(*end) < 0x80)
            ++end;
        if (end != mEnd && *end == '"') {
            into->assign(start, size_t(end - start));
            mAt = end + 1;
            return true;
        }
        QString text;
        if (!string(&text))
            return false;
        *into = text.toStdString();
        return true;
    }

    void skipSpace()
    {
        while (mAt != mEnd && (*mAt == ' ' || *mAt == '\t' || *mAt == '\n' || *mAt == '\r'))
            ++mAt;
    }
    bool literal(const char *word)
    {
        for (; *word; ++word, ++mAt)
            if (mAt == mEnd || *mAt != *word)
                return false;
        return true;
    }

    bool value(ServiceJson *into, int depth)
    {
        skipSpace();
        if (mAt == mEnd || depth > kDeepest)
            return false;
        switch (*mAt) {
        case '{':
            return object(into, depth);
        case '[':
            return array(into, depth);
        case '"':
            into->mKind = ServiceJson::Kind::String;
            return string(&into->mText);
        case 't':
            into->mKind = ServiceJson::Kind::Bool;
            into->mBool = true;
            return literal("true");
        case 'f':
            into->mKind = ServiceJson::Kind::Bool;
            return literal("false");
        case 'n':
            into->mKind = ServiceJson::Kind::Null;
            return literal("null");
        default:
            return number(into);
        }
    }

    bool object(ServiceJson *into, int depth)
    {
        into->mKind = ServiceJson::Kind::Object;
        into->mKeys.reserve(kMembers);
        into->mItems.reserve(kMembers);
        if (opensEmpty('}'))
            return true;
        for (;;) {
            skipSpace();
            std::string key;
            if (mAt == mEnd || *mAt != '"' || !keyString(&key))
                return false;
            // QJsonDocument settles a key given twice its own way.
            for (const std::string &held : into->mKeys)
                if (held == key)
                    return false;
            skipSpace();
            if (mAt == mEnd || *mAt != ':')
                return false;
            ++mAt;
            into->mKeys.push_back(std::move(key));
            into->mItems.emplace_back();
            if (!value(&into->mItems.back(), depth + 1))
                return false;
            bool closed = false;
            if (!followsItem('}', &closed))
                return false;
            if (closed)
                return true;
        }
    }

    bool array(ServiceJson *into, int depth)
    {
        into->mKind = ServiceJson::Kind::Array;
        if (opensEmpty(']'))
            return true;
        for (;;) {
            into->mItems.emplace_back();
            if (!value(&into->mItems.back(), depth + 1))
                return false;
            bool closed = false;
            if (!followsItem(']', &closed))
                return false;
            if (closed)
                return true;
        }
    }

    // Past an object's or array's opening: true, and past its close too, when it holds nothing.
    bool opensEmpty(char close)
    {
        ++mAt;
        skipSpace();
        if (mAt == mEnd || *mAt != close)
            return false;
        ++mAt;
        return true;
    }

    // After a member or an element: its container's close (*closed) or a comma; false on anything else.
    bool followsItem(char close, bool *closed)
    {
        skipSpace();
        if (mAt == mEnd)
            return false;
        const char next = *mAt++;
        *closed = next == close;
        return *closed || next == ',';
    }

    // Integers of up to 15 digits (exact as doubles too), as JSON writes them; fractions and
    // exponents are left to Qt.
    bool number(ServiceJson *into)
    {
        const bool negative = *mAt == '-';
        if (negative)
            ++mAt;
        const char *digits = mAt;
        qint64 n = 0;
        while (mAt != mEnd && *mAt >= '0' && *mAt <= '9')
            n = n * 10 + (*mAt++ - '0');
        const qsizetype count = mAt - digits;
        if (count == 0 || count > 15 || (count > 1 && *digits == '0'))
            return false;
        if (mAt != mEnd && (*mAt == '.' || *mAt == 'e' || *mAt == 'E'))
            return false;
        into->mKind = ServiceJson::Kind::Number;
        into->mIntegral = true;
        into->mInteger = negative ? -n : n;
        return true;
    }

    static bool isNonCharacter(char32_t code)
    {
        return (code >= 0xfdd0 && code <= 0xfdef) || (code & 0xfffe) == 0xfffe;
    }

    // The length of a well-formed UTF-8 sequence of more than one byte at `at`, or 0.
    static int utf8Length(const unsigned char *at, const unsigned char *end)
    {
        const unsigned char c = *at;
        int length = 0;
        char32_t code = 0;
        if (c >= 0xc2 && c <= 0xdf) {
            length = 2;
            code = c & 0x1f;
        } else if (c >= 0xe0 && c <= 0xef) {
            length = 3;
            code = c & 0x0f;
        } else if (c >= 0xf0 && c <= 0xf4) {
            length = 4;
            code = c & 0x07;
        } else {
            return 0;
        }
        if (end - at < length)
            return 0;
        for (int i = 1; i < length; ++i) {
            if ((at[i] & 0xc0) != 0x80)
                return 0;
            code = (code << 6) | (at[i] & 0x3f);
        }
        const bool shortest =
            (length == 3 && code >= 0x800) || (length == 4 && code >= 0x10000) || length == 2;
        if (!shortest || (code >= 0xd800 && code <= 0xdfff) || code > 0x10ffff || isNonCharacter(code))
            return 0;
        return length;
    }

    static int hexDigit(char c)
    {
        if (c >= '0' && c <= '9')
            return c - '0';
        if (c >= 'a' && c <= 'f')
            return c - 'a' + 10;
        if (c >= 'A' && c <= 'F')
            return c - 'A' + 10;
        return -1;
    }
    bool unit(char16_t *code)
    {
        if (mEnd - mAt < 4)
            return false;
        int value = 0;
        for (int i = 0; i < 4; ++i) {
            const int digit = hexDigit(mAt[i]);
            if (digit < 0)
                return false;
            value = value * 16 + digit;
        }
        mAt += 4;
        *code = char16_t(value);
        return true;
    }

    bool string(QString *into)
    {
        ++mAt;
        const char *start = mAt;
        bool plain = true; // ASCII without escapes
        for (; mAt != mEnd && *mAt != '"'; ++mAt) {
            const auto c = static_cast<unsigned char>(*mAt);
            if (c < 0x20)
                return false;
            if (c == '\\' || c >= 0x80) {
                plain = false;
                break;
            }
        }
        if (plain) {
            if (mAt == mEnd)
                return false;
            *into = QString::fromLatin1(start, mAt - start);
            ++mAt;
            return true;
        }
        QString text = QString::fromLatin1(start, mAt - start);
        const char *runStart = mAt;
        const auto flush = [&]() {
            if (mAt > runStart)
                text += QString::fromUtf8(runStart, mAt - runStart);
        };
        while (mAt != mEnd && *mAt != '"') {
            const auto c = static_cast<unsigned char>(*mAt);
            if (c < 0x20)
                return false;
            if (c >= 0x80) {
                const int length = utf8Length(reinterpret_cast<const unsigned char *>(mAt),
                                              reinterpret_cast<const unsigned char *>(mEnd));
                if (length == 0)
                    return false;
                mAt += length;
                continue;
            }
            if (c != '\\') {
                ++mAt;
                continue;
            }
            flush();
            if (++mAt == mEnd)
                return false;
            const char escape = *mAt++;
            switch (escape) {
            case '"':
                text += QLatin1Char('"');
                break;
            case '\\':
                text += QLatin1Char('\\');
                break;
            case '/':
                text += QLatin1Char('/');
                break;
            case 'b':
                text += QLatin1Char('\b');
                break;
            case 'f':
                text += QLatin1Char('\f');
                break;
            case 'n':
                text += QLatin1Char('\n');
                break;
            case 'r':
                text += QLatin1Char('\r');
                break;
            case 't':
                text += QLatin1Char('\t');
                break;
            case 'u': {
                char16_t code = 0;
                if (!unit(&code) || code == 0 || (code >= 0xdc00 && code <= 0xdfff) || isNonCharacter(code))
                    return false;
                if (code >= 0xd800 && code <= 0xdbff) {
                    char16_t low = 0;
                    if (mEnd - mAt < 2 || mAt[0] != '\\' || mAt[1] != 'u')
                        return false;
                    mAt += 2;
                    if (!unit(&low) || low < 0xdc00 || low > 0xdfff ||
                        isNonCharacter(0x10000 + ((char32_t(code) - 0xd800) << 10) + (low - 0xdc00)))
                        return false;
                    text += QChar(code);
                    text += QChar(low);
                } else {
                    text += QChar(code);
                }
                break;
            }
            default:
                return false;
            }
            runStart = mAt;
        }
        if (mAt == mEnd)
            return false;
        flush();
        ++mAt;
        *into = std::move(text);
        return true;
    }

    const char *mAt;
    const char *mEnd;
};

ServiceJson ServiceJson::objectOf(QByteArrayView text)
{
    ServiceJson read;
    if (ServiceJsonParser(text).document(&read)) {
        if (read.isObject())
            return read;
        return ServiceJsonParser::fromQt(QJsonValue(QJsonObject()));
    }
    const QJsonDocument document = QJsonDocument::fromJson(text.toByteArray());
    return ServiceJsonParser::fromQt(QJsonValue(document.object()));
}

const ServiceJson &ServiceJson::value(QLatin1StringView key) const
{
    if (mKind != Kind::Object)
        return kUndefined;
    for (size_t i = 0; i < mKeys.size(); ++i)
        if (qsizetype(mKeys[i].size()) == key.size() &&
            std::memcmp(mKeys[i].data(), key.data(), mKeys[i].size()) == 0)
            return mItems[i];
    return kUndefined;
}

const ServiceJson &ServiceJson::at(qsizetype i) const
{
    return mKind == Kind::Array && i >= 0 && i < qsizetype(mItems.size()) ? mItems[size_t(i)] : kUndefined;
}
