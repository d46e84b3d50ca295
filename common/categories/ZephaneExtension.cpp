#include "common/categories/ZephaneExtension.h"

#include "common/platform/MainBundle.h"

#include "common/platform/StandardPath.h"
#include "common/platform/SystemLocations.h"

#include <QFile>
#include <QFileInfo>
#include <QLocale>
#include <QRegularExpression>
#include <QSaveFile>
#include <QStringDecoder>
#include <QStringEncoder>
#include <QStringList>

#include <algorithm>
#include <climits>
#include <vector>

namespace {

// Results that are "an empty text" rather than "no text".
QString emptyText()
{
    return QString(QLatin1StringView(""));
}

// A text read as a signed integer the way the version texts are read: leading white space
// skipped, an optional sign, digits up to the first non-digit, 0 when there are none, clamped to
// the int range.
int integerValue(QStringView text)
{
    qsizetype i = 0;
    while (i < text.size() && text[i].isSpace())
        ++i;
    bool negative = false;
    if (i < text.size() && (text[i] == u'-' || text[i] == u'+')) {
        negative = text[i] == u'-';
        ++i;
    }
    qint64 value = 0;
    for (; i < text.size() && text[i] >= u'0' && text[i] <= u'9'; ++i) {
        value = value * 10 + (text[i].unicode() - u'0');
        if (value > qint64(INT_MAX) + 1)
            break;
    }
    if (negative)
        value = -value;
    return int(std::clamp<qint64>(value, INT_MIN, INT_MAX));
}

int compareNumbers(int a, int b)
{
    return a > b ? 1 : (a < b ? -1 : 0);
}

// ---- path helpers with the macOS path-component rules ----

QString withoutTrailingSlashes(const QString &path)
{
    qsizetype end = path.size();
    while (end > 1 && path[end - 1] == u'/')
        --end;
    return path.left(end);
}

QString lastPathComponent(const QString &path)
{
    const QString trimmed = withoutTrailingSlashes(path);
    if (trimmed == QLatin1String("/"))
        return trimmed;
    return trimmed.mid(trimmed.lastIndexOf(u'/') + 1);
}

QString deletingLastPathComponent(const QString &path)
{
    const QString trimmed = withoutTrailingSlashes(path);
    const qsizetype slash = trimmed.lastIndexOf(u'/');
    if (slash < 0)
        return emptyText();
    if (slash == 0)
        return QStringLiteral("/");
    return withoutTrailingSlashes(trimmed.left(slash));
}

// A folder followed by "/", without doubling a slash it already ends with (the root "/").
QString asFolderPrefix(const QString &folder)
{
    return folder.endsWith(u'/') ? folder : folder + u'/';
}

const QStringList &osItems()
{
    static const QStringList items = {
        QStringLiteral("/Desktop DB"),
        QStringLiteral("/Desktop DF"),
        QStringLiteral("/Network"),
        QStringLiteral("/Temporary Items"),
        QStringLiteral("/TheVolumeSettingsFolder"),
        QStringLiteral("/Trash"),
        QStringLiteral("/automount"),
        QStringLiteral("/bin"),
        QStringLiteral("/cores"),
        QStringLiteral("/dev"),
        QStringLiteral("/etc"),
        QStringLiteral("/home"),
        QStringLiteral("/net"),
        QStringLiteral("/mach"),
        QStringLiteral("/mach.sym"),
        QStringLiteral("/mach_kernel"),
        QStringLiteral("/mach_kernel.ctfsys"),
        QStringLiteral("/private"),
        QStringLiteral("/sbin"),
        QStringLiteral("/tmp"),
        QStringLiteral("/usr"),
        QStringLiteral("/var"),
        QStringLiteral("/System"),
    };
    return items;
}

// ---- percent escapes ----

// ASCII characters a URL may carry unescaped: letters, digits, the unreserved marks and the
// reserved characters. Controls, space, non-ASCII and `"#%<>[\]^{|}` are escaped.
bool isUrlLegal(char16_t c)
{
    if ((c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z') || (c >= u'0' && c <= u'9'))
        return true;
    return c < 0x80 && QLatin1StringView("-_.!~*'()/;?:@&=+$,").contains(QChar(c));
}

QString addPercentEscapes(const QString &text, QStringConverter::Encoding encoding,
                          QLatin1StringView alsoEscaped)
{
    if (text.isNull())
        return {};
    QStringEncoder encoder(encoding, QStringConverter::Flag::Stateless);
    QString result = emptyText();
    result.reserve(text.size());
    for (qsizetype i = 0; i < text.size(); ++i) {
        const char16_t c = text[i].unicode();
        if (isUrlLegal(c) && !alsoEscaped.contains(QChar(c))) {
            result += QChar(c);
            continue;
        }
        // A surrogate pair is one character and encodes as one byte sequence.
        const qsizetype units =
            (QChar::isHighSurrogate(c) && i + 1 < text.size() && text[i + 1].isLowSurrogate()) ? 2 : 1;
        // The Latin-1 encoder substitutes "?" without flagging it.
        if (encoding == QStringConverter::Latin1 && c > 0xFF)
            return {};
        const QByteArray bytes = encoder.encode(QStringView(text).mid(i, units));
        if (encoder.hasError())
            return {};
        static constexpr char16_t hexDigits[] = u"0123456789ABCDEF";
        for (const char byte : bytes) {
            result += u'%';
            result += QChar(hexDigits[uchar(byte) >> 4]);
            result += QChar(hexDigits[uchar(byte) & 0xF]);
        }
        i += units - 1;
    }
    return result;
}

int hexValue(QChar c)
{
    const char16_t u = c.unicode();
    if (u >= u'0' && u <= u'9')
        return u - u'0';
    if (u >= u'a' && u <= u'f')
        return u - u'a' + 10;
    if (u >= u'A' && u <= u'F')
        return u - u'A' + 10;
    return -1;
}

// ---- wildcard matching ("like[c]") ----

struct WildcardToken {
    enum Kind { AnyRun, AnyOne, Literal } kind;
    char16_t folded = 0;
};

char16_t foldCase(char16_t c)
{
    return QChar(c).toCaseFolded().unicode();
}

// "*" and "?" are wildcards, "\" takes the next unit literally (a trailing one is itself).
std::vector<WildcardToken> wildcardTokens(const QString &pattern)
{
    std::vector<WildcardToken> tokens;
    for (qsizetype i = 0; i < pattern.size(); ++i) {
        const char16_t c = pattern[i].unicode();
        if (c == u'*') {
            if (tokens.empty() || tokens.back().kind != WildcardToken::AnyRun)
                tokens.push_back({WildcardToken::AnyRun});
        } else if (c == u'?') {
            tokens.push_back({WildcardToken::AnyOne});
        } else if (c == u'\\' && i + 1 < pattern.size()) {
            tokens.push_back({WildcardToken::Literal, foldCase(pattern[++i].unicode())});
        } else {
            tokens.push_back({WildcardToken::Literal, foldCase(c)});
        }
    }
    return tokens;
}

// Greedy match that backtracks only to the last "*": linear in practice, never exponential.
bool wildcardMatches(const QString &text, const std::vector<WildcardToken> &tokens)
{
    const size_t n = size_t(text.size());
    const size_t m = tokens.size();
    size_t t = 0;
    size_t p = 0;
    size_t starToken = m; // none yet
    size_t starText = 0;
    while (t < n) {
        const bool one = p < m && (tokens[p].kind == WildcardToken::AnyOne ||
                                   (tokens[p].kind == WildcardToken::Literal &&
                                    tokens[p].folded == foldCase(text[qsizetype(t)].unicode())));
        if (one) {
            ++t;
            ++p;
        } else if (p < m && tokens[p].kind == WildcardToken::AnyRun) {
            starToken = p++;
            starText = t;
        } else if (starToken != m) {
            p = starToken + 1;
            t = ++starText;
        } else {
            return false;
        }
    }
    while (p < m && tokens[p].kind == WildcardToken::AnyRun)
        ++p;
    return p == m;
}

// ---- the stored-secret scrambler ----
// Obfuscation only, not encryption: it keeps secrets from being readable at a glance in settings
// files and protects nothing from anyone who has the files. Printable ASCII rotates within
// itself, every other unit is left as it is, so the rule is a bijection over all 16-bit values.
constexpr char16_t kScrambleFirst = 0x20;
constexpr char16_t kScrambleLast = 0x7E;
constexpr int kScrambleSpan = kScrambleLast - kScrambleFirst + 1;
constexpr int kScrambleShift = 29;

QString rotatePrintable(const QString &text, int shift)
{
    QString result = text;
    for (QChar &c : result) {
        const char16_t u = c.unicode();
        if (u >= kScrambleFirst && u <= kScrambleLast)
            c = QChar(char16_t(kScrambleFirst + (u - kScrambleFirst + shift) % kScrambleSpan));
    }
    return result;
}

// A leading decimal number as the number formatter reads it; 0 when the text starts with none.
double decimalValue(const QString &text)
{
    static const QRegularExpression leadingNumber(
        QStringLiteral(R"(^\s*[+-]?(\d+(\.\d*)?|\.\d+)([eE][+-]?\d+)?)"));
    const QRegularExpressionMatch match = leadingNumber.match(text);
    return match.hasMatch() ? match.captured(0).trimmed().toDouble() : 0.0;
}

QByteArray utf8WithoutLoneSurrogates(const QString &text)
{
    QString clean;
    clean.reserve(text.size());
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar c = text[i];
        if (c.isHighSurrogate() && i + 1 < text.size() && text[i + 1].isLowSurrogate()) {
            clean += c;
            clean += text[++i];
        } else if (!c.isSurrogate()) {
            clean += c;
        }
    }
    return clean.toUtf8();
}

void setError(QString *error, const QString &message)
{
    if (error)
        *error = message;
}

} // namespace

// ---- Versions ----

int compareToVersion(const QString &version, const QString &other)
{
    if (version == other)
        return 0;
    const QStringList mine = version.split(u'.');
    const QStringList theirs = other.split(u'.');
    for (qsizetype i = 0; i < mine.size(); ++i) {
        const int b = i < theirs.size() ? integerValue(theirs[i]) : 0;
        if (const int order = compareNumbers(integerValue(mine[i]), b))
            return order;
    }
    return mine.size() < theirs.size() ? -1 : 0;
}

int compareToQuarvelVersion(const QString &version, const QString &other)
{
    if (version == other)
        return 0;
    const QStringList mine = version.split(u'.');
    const QStringList theirs = other.split(u'.');
    const qsizetype m = mine.size() - 1;
    const qsizetype n = theirs.size() - 1;
    for (qsizetype i = 0; i < m; ++i) {
        const int b = i < n ? integerValue(theirs[i]) : 0;
        if (const int order = compareNumbers(integerValue(mine[i]), b))
            return order;
    }
    return m < n ? -1 : 0;
}

bool isOlderThanVersion(const QString &version, const QString &other)
{
    return compareToVersion(version, other) == -1;
}

bool isNewerThanVersion(const QString &version, const QString &other)
{
    return compareToVersion(version, other) == 1;
}

bool isEqualToVersion(const QString &version, const QString &other)
{
    return compareToVersion(version, other) == 0;
}

bool isEqualOrOlderThanVersion(const QString &version, const QString &other)
{
    return compareToVersion(version, other) != 1;
}

bool isEqualOrNewerThanVersion(const QString &version, const QString &other)
{
    return compareToVersion(version, other) != -1;
}

bool isOlderThanQuarvelVersion(const QString &version, const QString &other)
{
    return compareToQuarvelVersion(version, other) == -1;
}

// ---- Paths ----

bool isChildOfHiddenFolder(const QString &path)
{
    return path.contains(QLatin1String("/."));
}

bool isChildOfFolder(const QString &folder, const QString &path)
{
    if (path.size() < folder.size())
        return false;
    return path.startsWith(asFolderPrefix(folder));
}

bool isSubFolderOfFolder(const QString &path, const QString &folder)
{
    if (folder.size() > path.size())
        return false;
    return asFolderPrefix(path).startsWith(asFolderPrefix(folder));
}

bool isSuperStringOf(const QString &path, const QString &ancestor)
{
    const QString mine = StandardPath::standardize(path);
    const QString wanted = StandardPath::standardize(ancestor);
    if (mine == wanted)
        return true;
    QString current = mine;
    for (;;) {
        const QString parent = deletingLastPathComponent(current);
        if (parent == wanted)
            return true;
        if (parent == QLatin1String("/") || parent.size() <= wanted.size() || parent == current)
            return false;
        current = parent;
    }
}

bool isAnyNonExistentDirectoryInPath(const QString &path, const QString &topFolder, QString *missing)
{
    bool anyMissing = false;
    QString current = StandardPath::standardize(path);
    for (;;) {
        if (!QFileInfo::exists(current)) {
            anyMissing = true;
            if (missing)
                *missing = current;
        }
        const QString parent = deletingLastPathComponent(current);
        if (parent == topFolder || parent == QLatin1String("/") || parent.size() <= topFolder.size() ||
            parent == current)
            return anyMissing;
        current = parent;
    }
}

bool fileVisible(const QString &path)
{
    const QString last = lastPathComponent(path);
    return last != QLatin1String(".") && last != QLatin1String("..");
}

bool isOSFile(const QString &path)
{
    // "<volumes root>/<volume>/<item>/...": the item directly inside a mounted volume.
    const QString volume = SystemLocations::volumeNameOfPath(path);
    const QString itemOnVolume =
        volume.isNull()
            ? QString()
            : path.mid(SystemLocations::volumePath(volume).size() + 1).section(QLatin1Char('/'), 0, 0);
    for (const QString &item : osItems()) {
        if (path == item)
            return true;
        if (!itemOnVolume.isEmpty() && itemOnVolume == lastPathComponent(item))
            return true;
    }
    return false;
}

bool isDir(const QString &path)
{
    return !path.isEmpty() && QFileInfo(path).isDir();
}

// ---- Escapes and patterns ----

QString stringByAddingRFC3875PercentEscapesUsingEncoding(const QString &text,
                                                         QStringConverter::Encoding encoding)
{
    return addPercentEscapes(text, encoding, QLatin1StringView(";?:@&=$+{}<>,"));
}

QString stringByAddingRFC3875PercentEscapesUsingEncodingForShare(const QString &text,
                                                                 QStringConverter::Encoding encoding)
{
    return addPercentEscapes(text, encoding, QLatin1StringView(";?:@&=$+{}<>,_"));
}

QString stringByAddingRFC3875PercentEscapesUsingEncodingForKey(const QString &text,
                                                               QStringConverter::Encoding encoding)
{
    return addPercentEscapes(text, encoding, QLatin1StringView("~,!'\"();:@&=+$,/?%#[]%{}<>^ "));
}

QString stringByReplacingRFC3875PercentEscapesUsingEncoding(const QString &text,
                                                            QStringConverter::Encoding encoding)
{
    if (text.isNull())
        return {};
    // An initial byte-order mark is content here, not a marker to drop.
    QStringDecoder decoder(encoding,
                           QStringConverter::Flag::Stateless | QStringConverter::Flag::ConvertInitialBom);
    QString result = emptyText();
    result.reserve(text.size());
    qsizetype i = 0;
    while (i < text.size()) {
        if (text[i] != u'%') {
            result += text[i++];
            continue;
        }
        // A run of escapes is decoded together: one character may span several bytes.
        QByteArray bytes;
        while (i < text.size() && text[i] == u'%') {
            const int high = i + 1 < text.size() ? hexValue(text[i + 1]) : -1;
            const int low = i + 2 < text.size() ? hexValue(text[i + 2]) : -1;
            if (high < 0 || low < 0)
                return {};
            bytes += char(high * 16 + low);
            i += 3;
        }
        const QString decoded = decoder.decode(bytes);
        if (decoder.hasError())
            return {};
        result += decoded;
    }
    return result;
}

QString posixPathForString(const QString &text)
{
    if (text.isNull())
        return {};
    static const QString special = QStringLiteral("`~!#&*()[]?';<>");
    QString result = emptyText();
    result.reserve(text.size() * 2);
    for (const QChar c : text) {
        if (special.contains(c))
            result += u'\\';
        result += c;
    }
    return result;
}

QString escapeDoubleQuotes(const QString &text)
{
    QString result = text;
    return result.replace(u'"', QLatin1String("\"\""));
}

QString escapedPattern(const QString &text)
{
    QString pattern = u'*' + text + u'*';
    pattern.replace(QLatin1String("**"), QLatin1String("*"));
    pattern.replace(u'?', u'*');
    pattern.replace(QLatin1String("\\"), QLatin1String("\\\\"));
    pattern.replace(QLatin1String("|"), QLatin1String("\\|"));
    pattern.replace(QLatin1String("_"), QLatin1String("\\_"));
    // The windowed application keeps white space at the ends; the engine and monitor trim it.
    if (MainBundle::application() == MainBundle::Application::Windowed)
        return pattern;
    return pattern.trimmed();
}

bool isStringMatchesExpression(const QString &text, const QString &pattern)
{
    if (pattern.isNull())
        return false;
    QString expression = pattern;
    if (!expression.contains(u'*') && !expression.contains(u'?'))
        expression = u'*' + expression + u'*';
    if (pattern != QLatin1String("?"))
        expression.prepend(u'*');
    // The user's backslashes are literal characters, never escapes of the wildcards.
    expression.replace(QLatin1String("\\"), QLatin1String("\\\\"));
    return wildcardMatches(text, wildcardTokens(expression));
}

// ---- Text and files ----

QString encryptedString(const QString &text)
{
    return rotatePrintable(text, kScrambleShift);
}

QString decryptedString(const QString &text)
{
    return rotatePrintable(text, kScrambleSpan - kScrambleShift);
}

double scrambledNumber(const QVariant &value)
{
    switch (value.typeId()) {
    case QMetaType::Int:
    case QMetaType::UInt:
    case QMetaType::LongLong:
    case QMetaType::ULongLong:
    case QMetaType::Double:
    case QMetaType::Float:
    case QMetaType::Bool:
        return value.toDouble();
    case QMetaType::QString: {
        bool ok = false;
        const double number = decryptedString(value.toString()).trimmed().toDouble(&ok);
        return ok ? number : 0;
    }
    default:
        return 0;
    }
}

QString trimCharactersAtFirstandLast(const QString &text, const QString &)
{
    return text.trimmed();
}

QString trimFirstLastCharacters(const QString &text)
{
    if (text.size() < 2)
        return text.isNull() ? QString() : emptyText();
    return text.mid(1, text.size() - 2);
}

QString removeLeadingCharacter(const QString &text)
{
    return text.isEmpty() ? text : text.mid(1);
}

QString removeTrailingCharacter(const QString &text)
{
    return text.isEmpty() ? text : text.chopped(1);
}

QString subStringFromString(const QString &text, const QString &from, const QString &to, bool isBackward)
{
    // An empty marker is never found.
    if (from.isEmpty() || to.isEmpty())
        return emptyText();
    const qsizetype start = isBackward ? text.lastIndexOf(from) : text.indexOf(from);
    const qsizetype end = isBackward ? text.lastIndexOf(to) : text.indexOf(to);
    if (start < 0 || end < 0 || end < start + 1)
        return emptyText();
    return text.mid(start + 1, end - start - 1);
}

QString reverseString(const QString &text)
{
    QString result = text;
    std::reverse(result.begin(), result.end());
    return result;
}

QString numberFormat(const QString &text)
{
    const double value = decimalValue(text);
    if (!(value > 0))
        return QStringLiteral("0");
    return QLocale().toCurrencyString(value);
}

bool saveToFile(const QString &text, const QString &path, QString *error)
{
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly)) {
        setError(error, QStringLiteral("Could not write %1: %2").arg(path, file.errorString()));
        return false;
    }
    file.write(utf8WithoutLoneSurrogates(text));
    if (!file.commit()) {
        setError(error, QStringLiteral("Could not write %1: %2").arg(path, file.errorString()));
        return false;
    }
    return true;
}

QString loadStringFromFile(const QString &path, QString *error)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        setError(error, QStringLiteral("Could not read %1: %2").arg(path, file.errorString()));
        return {};
    }
    const QByteArray data = file.readAll();
    if (file.error() != QFileDevice::NoError) {
        setError(error, QStringLiteral("Could not read %1: %2").arg(path, file.errorString()));
        return {};
    }
    QStringDecoder decoder(QStringConverter::Utf8, QStringConverter::Flag::Stateless);
    QString text = decoder.decode(data);
    if (decoder.hasError()) {
        setError(error, QStringLiteral("Could not read %1: the content is no valid UTF-8").arg(path));
        return {};
    }
    return text.isNull() ? emptyText() : text;
}

QString removeFirstPathComponent(const QString &path)
{
    if (path.isEmpty())
        return path;
    QStringList parts = path.split(u'/');
    parts.removeAt(path.startsWith(u'/') ? 1 : 0);
    return parts.isEmpty() ? emptyText() : parts.join(u'/');
}
