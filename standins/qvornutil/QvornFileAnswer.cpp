#include "standins/qvornutil/QvornFileAnswer.h"

#include <QLocale>

namespace {

// Deeper nesting than any answer has is refused rather than followed down the stack.
constexpr int kMostDepth = 64;

// A strict JSON reader over the answer's bytes that keeps only the values asked for.
class Reader {
public:
    explicit Reader(QByteArrayView json) : mBegin(json.data()), mAt(json.data()), mEnd(json.data() + json.size()) {}

    bool object(std::vector<QvornFileAnswer> *files, bool *found)
    {
        const bool read = sequence('{', "an object expected", [&] {
            QByteArrayView name;
            if (!key(&name))
                return false;
            if (name == QByteArrayView("files")) {
                // A later "files" stands in place of an earlier one, as in a parsed object.
                files->clear();
                *found = true;
                return records(files);
            }
            return value(nullptr, 1);
        });
        if (!read)
            return false;
        space();
        return mAt == mEnd || fail("bytes after the object");
    }

    QString error() const { return mError; }

private:
    bool fail(const char *what)
    {
        if (mError.isEmpty())
            mError = QStringLiteral("%1 at byte %2").arg(QLatin1String(what)).arg(mAt - mBegin);
        return false;
    }
    void space()
    {
        while (mAt < mEnd && (*mAt == ' ' || *mAt == '\t' || *mAt == '\n' || *mAt == '\r'))
            ++mAt;
    }
    bool take(char c)
    {
        space();
        if (mAt < mEnd && *mAt == c) {
            ++mAt;
            return true;
        }
        return false;
    }

    // An object's members or an array's items, each read by `each`.
    template <class Each>
    bool sequence(char open, const char *expected, Each each)
    {
        if (!take(open))
            return fail(expected);
        const char close = open == '{' ? '}' : ']';
        if (take(close))
            return true;
        do {
            if (!each())
                return false;
        } while (take(','));
        return take(close) || fail(open == '{' ? "',' or '}' expected" : "',' or ']' expected");
    }

    bool records(std::vector<QvornFileAnswer> *files)
    {
        return sequence('[', "an array of files expected", [&] {
            QvornFileAnswer answer;
            if (!record(&answer))
                return false;
            files->push_back(std::move(answer));
            return true;
        });
    }

    bool record(QvornFileAnswer *answer)
    {
        return sequence('{', "a file's record expected", [&] {
            QByteArrayView name;
            if (!key(&name))
                return false;
            QString *field = nullptr;
            if (name == QByteArrayView("state")) {
                field = &answer->state;
            } else if (name == QByteArrayView("result")) {
                field = &answer->result;
            } else if (name == QByteArrayView("md5")) {
                field = &answer->md5;
                answer->hasMd5 = true;
            } else if (name == QByteArrayView("version")) {
                field = &answer->version;
                answer->hasVersion = true;
            } else if (name == QByteArrayView("fullPathSeekId")) {
                field = &answer->fullPathSeekId;
            } else if (name == QByteArrayView("size")) {
                field = &answer->size;
            } else if (name == QByteArrayView("mtime")) {
                field = &answer->mtime;
            } else if (name == QByteArrayView("mode")) {
                field = &answer->mode;
            } else if (name == QByteArrayView("length")) {
                field = &answer->length;
                answer->hasLength = true;
            }
            return value(field, 2);
        });
    }

    // A key and its colon; the key is a view of the bytes, or of mKey when it held escapes.
    bool key(QByteArrayView *name)
    {
        space();
        const char *quote = mAt;
        bool escaped = false;
        if (!string(nullptr, &escaped))
            return false;
        if (name && escaped) {
            // Rare: read again for its text.
            const char *after = mAt;
            QString decoded;
            mAt = quote;
            string(&decoded);
            mAt = after;
            mKey = decoded.toUtf8();
            *name = mKey;
        } else if (name) {
            *name = QByteArrayView(quote + 1, mAt - 1 - (quote + 1));
        }
        return take(':') || fail("':' expected");
    }

    // A string at the reader's place; its text goes to *out when given. *escaped tells whether it
    // held escapes (its text then differs from its bytes).
    bool string(QString *out, bool *escaped = nullptr)
    {
        space();
        if (mAt >= mEnd || *mAt != '"')
            return fail("a string expected");
        ++mAt;
        const char *plain = mAt;
        QString text;
        bool anyEscape = false;
        for (;;) {
            if (mAt >= mEnd)
                return fail("an unterminated string");
            const unsigned char c = static_cast<unsigned char>(*mAt);
            if (c == '"')
                break;
            if (c < 0x20)
                return fail("a control character in a string");
            if (c != '\\') {
                ++mAt;
                continue;
            }
            if (out)
                text += QString::fromUtf8(plain, mAt - plain);
            anyEscape = true;
            ++mAt;
            if (mAt >= mEnd)
                return fail("an unterminated string");
            char16_t unit = 0;
            switch (*mAt++) {
            case '"': unit = u'"'; break;
            case '\\': unit = u'\\'; break;
            case '/': unit = u'/'; break;
            case 'b': unit = u'\b'; break;
            case 'f': unit = u'\f'; break;
            case 'n': unit = u'\n'; break;
            case 'r': unit = u'\r'; break;
            case 't': unit = u'\t'; break;
            case 'u': {
                if (mEnd - mAt < 4)
                    return fail("a short \\u escape");
                for (int i = 0; i < 4; ++i) {
                    const char h = *mAt++;
                    const int digit = h >= '0' && h <= '9'   ? h - '0'
                                      : h >= 'a' && h <= 'f' ? h - 'a' + 10
                                      : h >= 'A' && h <= 'F' ? h - 'A' + 10
                                                             : -1;
                    if (digit < 0)
                        return fail("a bad \\u escape");
                    unit = char16_t(unit * 16 + digit);
                }
                break;
            }
            default:
                return fail("an unknown escape");
            }
            // The halves of a pair of \u escapes join into their character as they are appended.
            if (out)
                text += QChar(unit);
            plain = mAt;
        }
        if (out) {
            if (anyEscape)
                *out = text + QString::fromUtf8(plain, mAt - plain);
            else
                *out = QString::fromUtf8(plain, mAt - plain);
        }
        if (escaped)
            *escaped = anyEscape;
        ++mAt;
        return true;
    }

    bool number(QString *out)
    {
        const char *start = mAt;
        const auto digits = [this]() {
            const char *from = mAt;
            while (mAt < mEnd && *mAt >= '0' && *mAt <= '9')
                ++mAt;
            return mAt > from;
        };
        if (mAt < mEnd && *mAt == '-')
            ++mAt;
        if (mAt < mEnd && *mAt == '0')
            ++mAt;
        else if (!digits())
            return fail("a number expected");
        bool integral = true;
        if (mAt < mEnd && *mAt == '.') {
            ++mAt;
            integral = false;
            if (!digits())
                return fail("a digit expected");
        }
        if (mAt < mEnd && (*mAt == 'e' || *mAt == 'E')) {
            ++mAt;
            integral = false;
            if (mAt < mEnd && (*mAt == '+' || *mAt == '-'))
                ++mAt;
            if (!digits())
                return fail("a digit expected");
        }
        if (out) {
            const QByteArray text = QByteArray::fromRawData(start, mAt - start);
            bool ok = false;
            const qint64 whole = integral ? text.toLongLong(&ok) : 0;
            *out = ok ? QString::number(whole) : QString::number(text.toDouble(), 'g', QLocale::FloatingPointShortest);
        }
        return true;
    }

    bool word(QByteArrayView expected)
    {
        if (QByteArrayView(mAt, qMin<qsizetype>(mEnd - mAt, expected.size())) != expected)
            return fail("a value expected");
        mAt += expected.size();
        return true;
    }

    // Any value; its text goes to *out when given (nothing for null, an object or an array).
    bool value(QString *out, int depth)
    {
        space();
        if (mAt >= mEnd)
            return fail("a value expected");
        const char c = *mAt;
        if (c == '"')
            return string(out);
        if (c == '{' || c == '[') {
            if (depth >= kMostDepth)
                return fail("nesting too deep");
            if (out)
                out->clear();
            return sequence(c, "a value expected",
                            [&] { return (c != '{' || key(nullptr)) && value(nullptr, depth + 1); });
        }
        if (c == 't' || c == 'f') {
            const QByteArrayView expected = c == 't' ? QByteArrayView("true") : QByteArrayView("false");
            if (!word(expected))
                return false;
            if (out)
                *out = QString::fromLatin1(expected);
            return true;
        }
        if (c == 'n') {
            if (!word("null"))
                return false;
            if (out)
                *out = QString();
            return true;
        }
        return number(out);
    }

    const char *mBegin;
    const char *mAt;
    const char *mEnd;
    QByteArray mKey;
    QString mError;
};

} // namespace

QvornFileAnswer QvornFileAnswer::of(const QVariantMap &map)
{
    QvornFileAnswer answer;
    answer.state = map.value(QStringLiteral("state")).toString();
    answer.result = map.value(QStringLiteral("result")).toString();
    answer.md5 = map.value(QStringLiteral("md5")).toString();
    answer.version = map.value(QStringLiteral("version")).toString();
    answer.fullPathSeekId = map.value(QStringLiteral("fullPathSeekId")).toString();
    answer.size = map.value(QStringLiteral("size")).toString();
    answer.mtime = map.value(QStringLiteral("mtime")).toString();
    answer.mode = map.value(QStringLiteral("mode")).toString();
    answer.length = map.value(QStringLiteral("length")).toString();
    answer.hasMd5 = map.contains(QStringLiteral("md5"));
    answer.hasVersion = map.contains(QStringLiteral("version"));
    answer.hasLength = map.contains(QStringLiteral("length"));
    return answer;
}

std::optional<std::vector<QvornFileAnswer>> QvornFileAnswer::readFiles(QByteArrayView json, QString *error)
{
    Reader reader(json);
    std::vector<QvornFileAnswer> files;
    bool found = false;
    if (!reader.object(&files, &found)) {
        if (error)
            *error = reader.error();
        return std::nullopt;
    }
    if (!found) {
        if (error)
            *error = QStringLiteral("no \"files\" in the answer");
        return std::nullopt;
    }
    return files;
}
