#include "tests/support/QtPrinters.h"
#include "tests/support/TestBundle.h"

#include "common/categories/ZephaneExtension.h"
#include "common/platform/SystemLocations.h"

#include <QDir>
#include <QFile>
#include <QLocale>
#include <QSet>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

QString allPrintableAscii()
{
    QString text;
    for (char16_t c = 0x20; c <= 0x7E; ++c)
        text += QChar(c);
    return text;
}

bool writeBytes(const QString &path, const QByteArray &bytes)
{
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size();
}

} // namespace

// ---- Versions ----

TEST(ZephaneExtensionVersions, CompareToVersion)
{
    struct Case {
        const char *mine;
        const char *other;
        int expected;
    };
    const Case cases[] = {
        {"3.5.10", "3.5.9", 1},     {"10.0", "9.9", 1}, {"1.2", "1.2.0", -1}, {"1.2.0", "1.2", 0},
        {"1.2", "1.2", 0},          {"1.02", "1.2", 0}, {"2", "10", -1},      {"1.9.9", "1.10", -1},
        {"3.5.10.54", "3.5.10", 1}, {"", "1", -1},      {"1.2.1", "1.2", 1},  {"1.a", "1.0", 0},
    };
    for (const Case &c : cases)
        EXPECT_EQ(compareToVersion(c.mine, c.other), c.expected) << c.mine << " vs " << c.other;
}

TEST(ZephaneExtensionVersions, CompareToQuarvelVersionIgnoresTheBuildNumber)
{
    struct Case {
        const char *mine;
        const char *other;
        int expected;
    };
    const Case cases[] = {
        {"3.5.10.54", "3.5.10.60", 0},
        {"3.5.11.1", "3.5.10.99", 1},
        {"3.5.9.99", "3.5.10.1", -1},
        {"3.5.10", "3.5.10.1", -1},
        {"4", "3", 0},
        {"4", "3.1", -1},
        {"3.5.10.54", "3.5.10", 1}, // the other's missing component counts as 0
        {"3.5.10.54", "3.5.10.54", 0},
    };
    for (const Case &c : cases)
        EXPECT_EQ(compareToQuarvelVersion(c.mine, c.other), c.expected) << c.mine << " vs " << c.other;
}

TEST(ZephaneExtensionVersions, PredicatesFollowTheComparison)
{
    EXPECT_TRUE(isOlderThanVersion("1.2", "1.2.0"));
    EXPECT_FALSE(isOlderThanVersion("1.2.0", "1.2"));
    EXPECT_TRUE(isNewerThanVersion("10.0", "9.9"));
    EXPECT_FALSE(isNewerThanVersion("9.9", "9.9"));
    EXPECT_TRUE(isEqualToVersion("1.2.0", "1.2"));
    EXPECT_FALSE(isEqualToVersion("1.2", "1.2.0"));
    EXPECT_TRUE(isEqualOrOlderThanVersion("1.2", "1.2"));
    EXPECT_TRUE(isEqualOrOlderThanVersion("1.1", "1.2"));
    EXPECT_FALSE(isEqualOrOlderThanVersion("1.3", "1.2"));
    EXPECT_TRUE(isEqualOrNewerThanVersion("1.2", "1.2"));
    EXPECT_TRUE(isEqualOrNewerThanVersion("1.3", "1.2"));
    EXPECT_FALSE(isEqualOrNewerThanVersion("1.2", "1.2.0"));
    EXPECT_TRUE(isOlderThanQuarvelVersion("3.5.9.99", "3.5.10.1"));
    EXPECT_FALSE(isOlderThanQuarvelVersion("3.5.10.54", "3.5.10.60"));
}

// ---- Escapes and patterns ----

TEST(ZephaneExtensionEscapes, ThreeForms)
{
    struct Case {
        QString text;
        QString plain;
        QString share;
        QString key;
    };
    const QList<Case> cases = {
        {"abcXYZ019-.*", "abcXYZ019-.*", "abcXYZ019-.*", "abcXYZ019-.*"},
        {"a b", "a%20b", "a%20b", "a%20b"},
        {"my_file", "my_file", "my%5Ffile", "my_file"},
        {";?:@&=$+{}<>,", "%3B%3F%3A%40%26%3D%24%2B%7B%7D%3C%3E%2C",
         "%3B%3F%3A%40%26%3D%24%2B%7B%7D%3C%3E%2C", "%3B%3F%3A%40%26%3D%24%2B%7B%7D%3C%3E%2C"},
        {"~!'()/", "~!'()/", "~!'()/", "%7E%21%27%28%29%2F"},
        {"%#\"[]^`\\|", "%25%23%22%5B%5D%5E%60%5C%7C", "%25%23%22%5B%5D%5E%60%5C%7C",
         "%25%23%22%5B%5D%5E%60%5C%7C"},
        {"\t\n", "%09%0A", "%09%0A", "%09%0A"},
        {QString::fromUtf8("é€"), "%C3%A9%E2%82%AC", "%C3%A9%E2%82%AC", "%C3%A9%E2%82%AC"},
        {QString::fromUtf8("😀"), "%F0%9F%98%80", "%F0%9F%98%80", "%F0%9F%98%80"},
        {"", "", "", ""},
    };
    for (const Case &c : cases) {
        EXPECT_EQ(stringByAddingRFC3875PercentEscapesUsingEncoding(c.text), c.plain) << c.text.toStdString();
        EXPECT_EQ(stringByAddingRFC3875PercentEscapesUsingEncodingForShare(c.text), c.share)
            << c.text.toStdString();
        EXPECT_EQ(stringByAddingRFC3875PercentEscapesUsingEncodingForKey(c.text), c.key)
            << c.text.toStdString();
    }
}

TEST(ZephaneExtensionEscapes, EveryFormRoundTripsThroughTheDecoder)
{
    const QString text = allPrintableAscii() + QString::fromUtf8("\t\nüß€日本😀");
    for (const QString &escaped : {stringByAddingRFC3875PercentEscapesUsingEncoding(text),
                                   stringByAddingRFC3875PercentEscapesUsingEncodingForShare(text),
                                   stringByAddingRFC3875PercentEscapesUsingEncodingForKey(text)}) {
        EXPECT_FALSE(escaped.contains(u' '));
        EXPECT_EQ(stringByReplacingRFC3875PercentEscapesUsingEncoding(escaped), text)
            << escaped.toStdString();
    }
}

TEST(ZephaneExtensionEscapes, Decoder)
{
    EXPECT_EQ(stringByReplacingRFC3875PercentEscapesUsingEncoding("%41%42c"), "ABc");
    EXPECT_EQ(stringByReplacingRFC3875PercentEscapesUsingEncoding("a+b"), "a+b");
    EXPECT_EQ(stringByReplacingRFC3875PercentEscapesUsingEncoding("%e2%82%ac"), QString::fromUtf8("€"));
    EXPECT_EQ(stringByReplacingRFC3875PercentEscapesUsingEncoding("%2541"), "%41"); // decoded once only
    const QString empty = stringByReplacingRFC3875PercentEscapesUsingEncoding("");
    EXPECT_TRUE(empty.isEmpty());
    EXPECT_FALSE(empty.isNull());
    EXPECT_TRUE(stringByReplacingRFC3875PercentEscapesUsingEncoding(QString()).isNull());
}

TEST(ZephaneExtensionEscapes, MalformedEscapeGivesNull)
{
    for (const char *bad :
         {"%", "abc%", "%4", "a%4", "%G1", "%1G", "% 41", "%C3", "%FF", "%C3%28", "ok%ED%A0%80"})
        EXPECT_TRUE(stringByReplacingRFC3875PercentEscapesUsingEncoding(bad).isNull()) << bad;
}

TEST(ZephaneExtensionEscapes, OtherEncoding)
{
    EXPECT_EQ(
        stringByAddingRFC3875PercentEscapesUsingEncoding(QString::fromUtf8("é"), QStringConverter::Latin1),
        "%E9");
    EXPECT_EQ(stringByReplacingRFC3875PercentEscapesUsingEncoding("%E9", QStringConverter::Latin1),
              QString::fromUtf8("é"));
    // A character the encoding cannot carry gives no text, not a substitute.
    EXPECT_TRUE(stringByAddingRFC3875PercentEscapesUsingEncodingForKey(QString::fromUtf8("€"),
                                                                       QStringConverter::Latin1)
                    .isNull());
    // So does a lone surrogate in UTF-8.
    EXPECT_TRUE(stringByAddingRFC3875PercentEscapesUsingEncoding(QString(QChar(0xD800))).isNull());
}

TEST(ZephaneExtensionEscapes, PosixPathAndDoubleQuotes)
{
    EXPECT_EQ(posixPathForString("a`~!#&*()[]?';<>b"), R"(a\`\~\!\#\&\*\(\)\[\]\?\'\;\<\>b)");
    EXPECT_EQ(posixPathForString(R"(/a b/$x"\y|z)"), R"(/a b/$x"\y|z)");
    EXPECT_EQ(posixPathForString("it's (1)"), R"(it\'s \(1\))");
    EXPECT_EQ(posixPathForString(""), "");
    EXPECT_EQ(escapeDoubleQuotes(R"(say "hi" "")"), R"(say ""hi"" """")");
    EXPECT_EQ(escapeDoubleQuotes("plain"), "plain");
}

TEST(ZephaneExtensionPatterns, EscapedPattern)
{
    const QList<QPair<QString, QString>> cases = {
        {"abc", "*abc*"},    {"doc?", "*doc**"},           {"a?b", "*a*b*"}, {"my_file", R"(*my\_file*)"},
        {"**abc", "**abc*"}, // one pass: "***" keeps two stars
        {"abc**", "*abc**"}, {R"(a|b\c)", R"(*a\|b\\c*)"}, {"", "*"},
    };
    for (const auto &[text, expected] : cases)
        EXPECT_EQ(escapedPattern(text), expected) << text.toStdString();
}

TEST(ZephaneExtensionPatterns, IsStringMatchesExpression)
{
    struct Case {
        QString text;
        QString pattern;
        bool expected;
    };
    const QList<Case> cases = {
        {"MyDocs.txt", "doc", true}, // no wildcard: contains, case-insensitive
        {"MyDocs.txt", "DOCS.TXT", true},
        {"MyDocs.txt", "pdf", false},
        {QString::fromUtf8("ÄRGER.txt"), QString::fromUtf8("ärger"), true},
        {"a", "?", true}, // "?" alone: one-character texts only
        {"Z", "?", true},
        {"ab", "?", false},
        {"", "?", false},
        {"report.txt", "*.txt", true},
        {"report.txt.bak", "*.txt", false},
        {"report.txt", "rep*", true}, // a star is put in front: "*rep*"
        {"file", "f?le", true},
        {"old file", "f?le", true},
        {"files", "f?le", false},   // wildcard patterns match at the end
        {R"(a\b)", R"(a\b)", true}, // a backslash is a literal backslash
        {R"(x\*y)", R"(\*)", true},
        {"ab", R"(a\b)", false},
        {"a.b", ".", true}, // no regular-expression meaning
        {"ab", ".", false},
        {"a+b", "a+b", true},
        {"[x]", "[x]", true},
        {"x", "[x]", false},
        {"anything", "", true},
        {"", "*", true},
    };
    for (const Case &c : cases)
        EXPECT_EQ(isStringMatchesExpression(c.text, c.pattern), c.expected)
            << c.text.toStdString() << " like " << c.pattern.toStdString();
    EXPECT_FALSE(isStringMatchesExpression("abc", QString()));
}

TEST(ZephaneExtensionPatterns, ManyStarsOnALongTextFinish)
{
    const QString text(5000, u'a');
    EXPECT_FALSE(isStringMatchesExpression(text, "*a*a*a*a*a*a*a*a*b"));
    EXPECT_TRUE(isStringMatchesExpression(text + "b", "*a*a*a*a*a*a*a*a*b"));
}

// ---- Paths ----

TEST(ZephaneExtensionPaths, ChildAndSubFolderBoundaries)
{
    EXPECT_FALSE(isChildOfFolder("/a/b", "/a/bc"));
    EXPECT_TRUE(isChildOfFolder("/a/b", "/a/b/c"));
    EXPECT_FALSE(isChildOfFolder("/a/b", "/a/b"));
    EXPECT_FALSE(isChildOfFolder("/a/b", "/a"));
    EXPECT_TRUE(isChildOfFolder("/", "/a"));
    EXPECT_TRUE(isChildOfFolder("/a/b/", "/a/b/c"));

    EXPECT_TRUE(isSubFolderOfFolder("/a/b", "/a/b"));
    EXPECT_TRUE(isSubFolderOfFolder("/a/b/c", "/a/b"));
    EXPECT_FALSE(isSubFolderOfFolder("/a/bc", "/a/b"));
    EXPECT_FALSE(isSubFolderOfFolder("/a", "/a/b"));
    EXPECT_TRUE(isSubFolderOfFolder("/a", "/"));
}

TEST(ZephaneExtensionPaths, HiddenAndVisible)
{
    EXPECT_TRUE(isChildOfHiddenFolder("/a/.b/c"));
    EXPECT_TRUE(isChildOfHiddenFolder("/.hidden"));
    EXPECT_FALSE(isChildOfHiddenFolder("/a/b.c/d"));
    EXPECT_FALSE(isChildOfHiddenFolder(""));

    EXPECT_FALSE(fileVisible("/a/."));
    EXPECT_FALSE(fileVisible("/a/.."));
    EXPECT_FALSE(fileVisible("/a/../"));
    EXPECT_FALSE(fileVisible(".."));
    EXPECT_TRUE(fileVisible("/a/.hidden"));
    EXPECT_TRUE(fileVisible("/a/b"));
    EXPECT_TRUE(fileVisible("/"));
}

TEST(ZephaneExtensionPaths, IsSuperStringOf)
{
    struct Case {
        const char *path;
        const char *ancestor;
        bool expected;
    };
    const Case cases[] = {
        {"/a/b/c", "/a", true},      {"/a/b/c", "/a/b/c/", true}, {"/a/./b//c", "/a/b", true},
        {"/a/b/../c", "/a/c", true}, {"/a/b", "/", true},         {"/a/bc", "/a/b", false},
        {"/a/b", "/a/b/c", false},   {"/a/b/c", "/x", false},     {"a/b/c", "a", true},
        {"a/b", "b", false},
    };
    for (const Case &c : cases)
        EXPECT_EQ(isSuperStringOf(c.path, c.ancestor), c.expected) << c.path << " over " << c.ancestor;
}

TEST(ZephaneExtensionPaths, IsOSFile)
{
    TestBundle bundle;
    const QString volumes = SystemLocations::volumesRoot();
    ASSERT_TRUE(volumes.startsWith(bundle.root()));
    const QList<QPair<QString, bool>> cases = {
        {"/tmp", true},
        {"/System", true},
        {"/Desktop DB", true},
        {"/mach_kernel.ctfsys", true},
        {volumes + "/Backup/Trash/x", true},
        {volumes + "/Backup/Trash", true},
        {volumes + "/Backup/mach.sym", true},
        {volumes + "/Backup/Temporary Items/a/b", true},
        {"/tmp/x", false},
        {"/system", false},
        {volumes + "/Backup", false},
        {volumes + "/Backup/Documents/tmp", false},
        {volumes + "/Backup/Trashcan", false},
        {"/home/user/tmp", false},
        {"", false},
    };
    for (const auto &[path, expected] : cases)
        EXPECT_EQ(isOSFile(path), expected) << path.toStdString();
}

TEST(ZephaneExtensionPaths, IsDir)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString file = dir.filePath("f");
    ASSERT_TRUE(writeBytes(file, "x"));
    ASSERT_TRUE(QFile::link(dir.path(), dir.filePath("link")));
    EXPECT_TRUE(isDir(dir.path()));
    EXPECT_TRUE(isDir(dir.filePath("link")));
    EXPECT_FALSE(isDir(file));
    EXPECT_FALSE(isDir(dir.filePath("missing")));
    EXPECT_FALSE(isDir(""));
}

TEST(ZephaneExtensionPaths, IsAnyNonExistentDirectoryInPath)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString top = dir.path();
    ASSERT_TRUE(QDir(top).mkpath("a/b"));

    QString missing = "untouched";
    EXPECT_FALSE(isAnyNonExistentDirectoryInPath(top + "/a/b", top, &missing));
    EXPECT_EQ(missing, "untouched");

    // The highest missing folder is the one reported.
    EXPECT_TRUE(isAnyNonExistentDirectoryInPath(top + "/a/b/c/d/e", top, &missing));
    EXPECT_EQ(missing, top + "/a/b/c");

    EXPECT_TRUE(isAnyNonExistentDirectoryInPath(top + "/x", top, &missing));
    EXPECT_EQ(missing, top + "/x");

    EXPECT_TRUE(isAnyNonExistentDirectoryInPath(top + "/a/./b/c/", top, &missing));
    EXPECT_EQ(missing, top + "/a/b/c");

    EXPECT_TRUE(isAnyNonExistentDirectoryInPath(top + "/x/y", top, nullptr));

    // The top folder itself is never looked at.
    const QString gone = top + "/gone";
    EXPECT_TRUE(isAnyNonExistentDirectoryInPath(gone + "/q/r", gone, &missing));
    EXPECT_EQ(missing, gone + "/q");
}

TEST(ZephaneExtensionPaths, RemoveFirstPathComponent)
{
    const QList<QPair<QString, QString>> cases = {
        {"/a/b/c", "/b/c"}, {"a/b", "b"}, {"a/b/c", "b/c"}, {"/a/b/", "/b/"},
        {"/", ""},          {"/a", ""},   {"a", ""},        {"", ""},
    };
    for (const auto &[path, expected] : cases)
        EXPECT_EQ(removeFirstPathComponent(path), expected) << path.toStdString();
}

// ---- Text ----

TEST(ZephaneExtensionScrambler, RoundTripsEveryUnitAndKeepsTheLength)
{
    const QString printable = allPrintableAscii();
    const QString scrambled = encryptedString(printable);
    EXPECT_EQ(scrambled.size(), printable.size());
    EXPECT_NE(scrambled, printable);
    EXPECT_EQ(decryptedString(scrambled), printable);

    // A bijection over every 16-bit value, printable staying printable so files stay text.
    QString all;
    for (int u = 0; u <= 0xFFFF; ++u)
        all += QChar(char16_t(u));
    const QString allScrambled = encryptedString(all);
    ASSERT_EQ(allScrambled.size(), all.size());
    EXPECT_EQ(decryptedString(allScrambled), all);
    EXPECT_EQ(encryptedString(decryptedString(all)), all);
    QSet<char16_t> seen;
    const auto isPrintable = [](char16_t u) { return u >= 0x20 && u <= 0x7E; };
    for (qsizetype i = 0; i < allScrambled.size(); ++i) {
        const char16_t u = allScrambled[i].unicode();
        seen.insert(u);
        EXPECT_EQ(isPrintable(u), isPrintable(char16_t(i))) << i;
    }
    EXPECT_EQ(seen.size(), 0x10000);
}

TEST(ZephaneExtensionScrambler, RuleIsFixed)
{
    // Settings files written by any of the applications must read back in all of them.
    EXPECT_EQ(encryptedString(QString::fromUtf8("Pa ss~1é")), QString::fromUtf8("m~=11<Né"));
    EXPECT_EQ(decryptedString(QString::fromUtf8("m~=11<Né")), QString::fromUtf8("Pa ss~1é"));
    EXPECT_TRUE(encryptedString(QString()).isEmpty());
}

TEST(ZephaneExtensionText, TrimmingAndSingleCharacters)
{
    EXPECT_EQ(trimCharactersAtFirstandLast(" \t a b \n\r", "ignored"), "a b");
    EXPECT_EQ(trimCharactersAtFirstandLast("\n"), "");

    EXPECT_EQ(trimFirstLastCharacters("'abc'"), "abc");
    EXPECT_EQ(trimFirstLastCharacters("ab"), "");
    EXPECT_EQ(trimFirstLastCharacters("a"), "");
    EXPECT_EQ(trimFirstLastCharacters(""), "");

    EXPECT_EQ(removeLeadingCharacter("abc"), "bc");
    EXPECT_EQ(removeLeadingCharacter("a"), "");
    EXPECT_EQ(removeLeadingCharacter(""), "");
    EXPECT_EQ(removeTrailingCharacter("abc"), "ab");
    EXPECT_EQ(removeTrailingCharacter("a"), "");
    EXPECT_EQ(removeTrailingCharacter(""), "");

    EXPECT_EQ(reverseString("abc"), "cba");
    EXPECT_EQ(reverseString(""), "");
}

TEST(ZephaneExtensionText, SubStringFromString)
{
    struct Case {
        QString text;
        QString from;
        QString to;
        bool backward;
        QString expected;
    };
    const QList<Case> cases = {
        {"[abc]", "[", "]", false, "abc"},
        {"key=value;rest", "=", ";", false, "value"},
        {"<<abc>>", "<<", ">>", false, "<abc"}, // starts one unit after where the marker starts
        {"[abc", "[", "]", false, ""},          // end marker missing
        {"abc]", "[", "]", false, ""},          // start marker missing
        {"]x[", "[", "]", false, ""},           // end before start
        {"[]", "[", "]", false, ""},
        {"|a|b|", "|", "|", false, ""}, // both markers at the same place
        {"abc", "", "c", false, ""},
        {"a(b)c(d)e", "(", ")", false, "b"},
        {"a(b)c(d)e", "(", ")", true, "d"},
        {"(a)(b", "(", ")", true, ""}, // last end before last start
        {"x(a)(b)", "(", ")", true, "b"},
    };
    for (const Case &c : cases)
        EXPECT_EQ(subStringFromString(c.text, c.from, c.to, c.backward), c.expected)
            << c.text.toStdString() << (c.backward ? " backward" : "");
}

TEST(ZephaneExtensionText, NumberFormatUsesTheLocaleCurrency)
{
    QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
    const QList<QPair<QString, QString>> cases = {
        {"1234.5", "$1,234.50"},
        {"  7", "$7.00"},
        {"12abc", "$12.00"},
        {".5", "$0.50"},
        {"1e3", "$1,000.00"},
        {"0", "0"},
        {"-5", "0"},
        {"0.0", "0"},
        {"abc", "0"},
        {"", "0"},
    };
    for (const auto &[text, expected] : cases)
        EXPECT_EQ(numberFormat(text), expected) << text.toStdString();

    QLocale::setDefault(QLocale(QLocale::German, QLocale::Germany));
    EXPECT_EQ(numberFormat("1234.5"), QString::fromUtf8("1.234,50\u00a0€"));
    QLocale::setDefault(QLocale::c());
    EXPECT_EQ(numberFormat("1234.5"), "1234.50");
}

// ---- Files ----

TEST(ZephaneExtensionFiles, SaveAndLoadRoundTrip)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString path = dir.filePath("note.txt");
    const QString text = QString::fromUtf8("line one\nzwei: ü€😀\n");
    QString error;
    ASSERT_TRUE(saveToFile(text, path, &error)) << error.toStdString();
    EXPECT_EQ(loadStringFromFile(path, &error), text);

    // Overwriting replaces the whole content.
    ASSERT_TRUE(saveToFile("short", path, nullptr));
    EXPECT_EQ(loadStringFromFile(path, nullptr), "short");

    ASSERT_TRUE(saveToFile("", path, &error));
    const QString empty = loadStringFromFile(path, &error);
    EXPECT_TRUE(empty.isEmpty());
    EXPECT_FALSE(empty.isNull());
}

TEST(ZephaneExtensionFiles, UnencodableUnitsAreDropped)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString path = dir.filePath("f.txt");
    QString text = "a";
    text += QChar(0xD800);
    text += "b";
    text += QChar(0xDC00);
    ASSERT_TRUE(saveToFile(text, path, nullptr));
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    EXPECT_EQ(file.readAll(), QByteArray("ab"));
}

TEST(ZephaneExtensionFiles, Errors)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    QString error;

    EXPECT_FALSE(saveToFile("x", dir.filePath("missing/f.txt"), &error));
    EXPECT_FALSE(error.isEmpty());
    EXPECT_FALSE(saveToFile("x", dir.filePath("missing/f.txt"), nullptr));
    EXPECT_FALSE(QFile::exists(dir.filePath("missing")));

    error.clear();
    EXPECT_TRUE(loadStringFromFile(dir.filePath("absent"), &error).isNull());
    EXPECT_TRUE(error.contains("absent")) << error.toStdString();

    error.clear();
    EXPECT_TRUE(loadStringFromFile(dir.path(), &error).isNull());
    EXPECT_FALSE(error.isEmpty());

    const QString bad = dir.filePath("bad.txt");
    ASSERT_TRUE(writeBytes(bad, QByteArray("ok\xff\xfe", 4)));
    error.clear();
    EXPECT_TRUE(loadStringFromFile(bad, &error).isNull());
    EXPECT_FALSE(error.isEmpty());
    EXPECT_TRUE(loadStringFromFile(bad, nullptr).isNull());
}
