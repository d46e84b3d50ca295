#pragma once

#include <QString>
#include <QVariant>
#include <QStringConverter>

// The string additions shared by the three applications (the "zephaneExtension" string category).
// Each function takes the text it works on as its first argument. Positions and lengths count
// UTF-16 code units.

// ---- Versions: dotted texts such as "3.5.10.54" ----

// -1, 0 or 1. Components compare by their integer value; a missing component of `other` counts
// as 0, and a receiver with fewer components is older ("1.2" < "1.2.0", but "1.2.0" == "1.2").
int compareToVersion(const QString &version, const QString &other);
// The same with the last component (the build number) of both texts left out.
int compareToQuarvelVersion(const QString &version, const QString &other);
bool isOlderThanVersion(const QString &version, const QString &other);
bool isNewerThanVersion(const QString &version, const QString &other);
bool isEqualToVersion(const QString &version, const QString &other);
bool isEqualOrOlderThanVersion(const QString &version, const QString &other);
bool isEqualOrNewerThanVersion(const QString &version, const QString &other);
bool isOlderThanQuarvelVersion(const QString &version, const QString &other);

// ---- Paths ----

// Whether a hidden item lies on the way ("/." anywhere in the path).
bool isChildOfHiddenFolder(const QString &path);
// Whether `path` lies below `folder`.
bool isChildOfFolder(const QString &folder, const QString &path);
// Whether `path` is `folder` or lies below it.
bool isSubFolderOfFolder(const QString &path, const QString &folder);
// Whether `ancestor` is `path` or one of its ancestors, both normalised.
bool isSuperStringOf(const QString &path, const QString &ancestor);
// Walks from `path` upwards, stopping below `topFolder`; true when any path on the way does not
// exist. `missing` (may be null) receives the highest missing one.
bool isAnyNonExistentDirectoryInPath(const QString &path, const QString &topFolder, QString *missing);
// False for a path whose last component is "." or "..".
bool fileVisible(const QString &path);
// Whether the path is one of the macOS system items, or such an item directly inside a mounted
// volume.
bool isOSFile(const QString &path);
// Whether the path exists and is a folder (links followed).
bool isDir(const QString &path);

// ---- Escapes and patterns ----
// The percent escapes encode in UTF-8 unless told otherwise; a text the encoding cannot carry
// gives a null string.

// URL escaping (controls, space, non-ASCII and `"#%<>[\]^{|}` become %XX) plus ";?:@&=$+{}<>,".
QString stringByAddingRFC3875PercentEscapesUsingEncoding(
    const QString &text, QStringConverter::Encoding encoding = QStringConverter::Utf8);
// The same, "_" escaped as well.
QString stringByAddingRFC3875PercentEscapesUsingEncodingForShare(
    const QString &text, QStringConverter::Encoding encoding = QStringConverter::Utf8);
// The form for values of form-encoded requests: only letters, digits and "-_.*" stay as they are.
QString stringByAddingRFC3875PercentEscapesUsingEncodingForKey(
    const QString &text, QStringConverter::Encoding encoding = QStringConverter::Utf8);
// Every %XX decoded; a null string for a malformed escape or bytes invalid in the encoding.
QString stringByReplacingRFC3875PercentEscapesUsingEncoding(
    const QString &text, QStringConverter::Encoding encoding = QStringConverter::Utf8);
// A backslash before every character the shell treats specially: `~!#&*()[]?';<>
QString posixPathForString(const QString &text);
// Every double quote doubled, for SQL string literals.
QString escapeDoubleQuotes(const QString &text);
// A contains-pattern for the exclusion rules: "*text*" with "?" turned into "*" and "\", "|", "_"
// escaped.
QString escapedPattern(const QString &text);
// Case-insensitive wildcard match ("*" any run, "?" one unit). A pattern without wildcards
// matches anywhere in the text; any other pattern but "?" alone matches at the text's end.
bool isStringMatchesExpression(const QString &text, const QString &pattern);

// ---- Text and files ----

// The stored-secret scrambler for passwords and keys in settings files. Same length, exact
// inverse for every input.
QString encryptedString(const QString &text);
QString decryptedString(const QString &text);
// A figure kept in a settings file either as a number or as a decimal text scrambled by the
// stored-secret scrambler (the quota files): the number, or 0 for anything else.
double scrambledNumber(const QVariant &value);
// White space and new lines removed at both ends; the second argument is not used.
QString trimCharactersAtFirstandLast(const QString &text, const QString &unused = QString());
// The text without its first and last unit; empty for a text shorter than two units.
QString trimFirstLastCharacters(const QString &text);
QString removeLeadingCharacter(const QString &text);
QString removeTrailingCharacter(const QString &text);
// The text from one unit after where `from` starts up to where `to` starts (first occurrences, or
// last ones when `isBackward`); "" when either is missing or `to` comes before that start.
QString subStringFromString(const QString &text, const QString &from, const QString &to,
                            bool isBackward = false);
// The UTF-16 units in reverse order.
QString reverseString(const QString &text);
// "0" for a text whose decimal value is 0 or less (or no number); otherwise the value in the
// default locale's currency format: "$1,234.50" for en_US, "1.234,50 €" for de_DE, "₹12,34,567.50"
// for en_IN, and for the C locale the bare amount with two decimals, "1234.50" (no symbol, no
// grouping).
QString numberFormat(const QString &text);
// Writes the text as UTF-8 (lone surrogates dropped) in one atomic step. On failure answers false
// and, when `error` is given, the reason.
bool saveToFile(const QString &text, const QString &path, QString *error);
// The file's content as UTF-8; a null string and, when `error` is given, the reason when the file
// cannot be read or is no valid UTF-8.
QString loadStringFromFile(const QString &path, QString *error);

// "/a/b/c" gives "/b/c", "a/b" gives "b"; "/", "/a" and "a" give "".
QString removeFirstPathComponent(const QString &path);
