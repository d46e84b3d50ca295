#include "tests/support/QtPrinters.h"

#include "common/platform/MainBundle.h"
#include "common/utility/DataHandler.h"
#include "common/utility/ZPSYNCParser.h"
#include "common/utility/ZPSYNCParser_Private.h"

#include <QList>
#include <QPair>

#include <gtest/gtest.h>

#include <thread>
#include <vector>

namespace {
using App = MainBundle::Application;
using Pairs = QList<QPair<QString, QString>>; // key, value in delivery order

class RecordingHandler : public DataHandler {
public:
    void ClearData() override
    {
        ++clears;
        pairs.clear();
    }
    void Data(QStringView value, QStringView key) override
    {
        pairs.append({key.toString(), value.toString()});
    }

    int clears = 0;
    Pairs pairs;
};

const QString kPad = QStringLiteral("              0"); // 14 blanks and a zero

struct LineCase {
    const char *what;
    App app;
    QString line;
    int type;
    int result;
    Pairs pairs;
};

void PrintTo(const LineCase &c, std::ostream *os)
{
    *os << c.what;
}

class ParseLine : public testing::TestWithParam<LineCase> {};

TEST_P(ParseLine, DeliversTheFieldsAndTheResult)
{
    const LineCase &c = GetParam();
    MainBundle::setApplication(c.app);
    RecordingHandler handler;
    handler.pairs = {{"stale", "value"}};
    EXPECT_EQ(ZPSYNCParser::ParseLineStr(c.line, &handler, c.type), c.result);
    EXPECT_EQ(handler.clears, 1);
    EXPECT_EQ(handler.pairs, c.pairs);
}

const QString kTransfer13 =
    QStringLiteral("[0][  1048576][524288][2097152][262144][ 50][1.2 MB/s][00:00:03][U]"
                   "[17][1][ZW5j][/home/ann/Documents/report 2024.pdf]");
const Pairs kTransfer13Pairs = {{"offset", "0"},
                                {"size", "  1048576"},
                                {"tottrf_sz", "524288"},
                                {"tot_sz", "2097152"},
                                {"cum_size", "262144"},
                                {"per", " 50"},
                                {"rate_trf", "1.2 MB/s"},
                                {"remain_time", "00:00:03"},
                                {"trf_type", "U"},
                                {"folder_id", "17"},
                                {"mpc", "1"},
                                {"enc_name", "ZW5j"},
                                {"fname", "/home/ann/Documents/report 2024.pdf"}};

// Nine fields and the empty part after the last "]": ten parts, so the fifth field is padded in.
const QString kTransferTenParts =
    QStringLiteral("[0][1024][512][4096][ 12][800 KB/s][00:00:09][D][/home/ann/a.txt]");
const Pairs kTransferTenPartsPairs = {{"offset", "0"},          {"size", "1024"},
                                      {"tottrf_sz", "512"},     {"tot_sz", "4096"},
                                      {"cum_size", kPad},       {"per", " 12"},
                                      {"rate_trf", "800 KB/s"}, {"remain_time", "00:00:09"},
                                      {"trf_type", "D"},        {"fname", "/home/ann/a.txt"}};

INSTANTIATE_TEST_SUITE_P(
    Lines, ParseLine,
    testing::Values(
        LineCase{"empty line", App::Windowed, "", 1, -1, {}},
        LineCase{"one character", App::Windowed, "[", 1, -1, {}},
        LineCase{"one character in the engine", App::Engine, "<", 1, -1, {}},
        LineCase{"text line in the windowed app", App::Windowed, "Error: connection refused", 1, -2, {}},
        LineCase{"text line in the engine", App::Engine, "Error: connection refused", 1, -2, {}},
        LineCase{"text with only \"<\" in the engine", App::Engine, "a < b", 1, -2, {}},
        LineCase{"text before an element in the windowed app",
                 App::Windowed,
                 R"(12:00 <item fname="/a" size="1"/>)",
                 10,
                 -2,
                 {}},
        LineCase{"text before an element in the engine",
                 App::Engine,
                 R"(12:00 x=1 <item fname="/a" size="1"/>)",
                 10,
                 0,
                 {{"fname", "/a"}, {"size", "1"}}},
        LineCase{"text before an element in the monitor",
                 App::Monitor,
                 R"(note <item op="1"/>)",
                 10,
                 0,
                 {{"op", "1"}}},
        LineCase{
            "\">\" before \"<\" in the engine", App::Engine, R"(-> then <item a="1"/>)", 10, 0, {{"a", "1"}}},

        // Bracketed lines.
        LineCase{"thirteen-column transfer line", App::Windowed, kTransfer13, 0, 0, kTransfer13Pairs},
        LineCase{"ten parts get a padded fifth field", App::Windowed, kTransferTenParts, 7, 0,
                 kTransferTenPartsPairs},
        LineCase{"the engine reads type 0 with ten columns", App::Engine, kTransferTenParts, 0, 0,
                 kTransferTenPartsPairs},
        LineCase{"ten-column line is too short for thirteen", App::Windowed, kTransferTenParts, 0, -1, {}},
        LineCase{"ten parts without a closing bracket",
                 App::Windowed,
                 "[a][b][c][d][e][f][g][h][i][j",
                 7,
                 0,
                 {{"offset", "a"},
                  {"size", "b"},
                  {"tottrf_sz", "c"},
                  {"tot_sz", "d"},
                  {"cum_size", kPad},
                  {"per", "e"},
                  {"rate_trf", "f"},
                  {"remain_time", "g"},
                  {"trf_type", "h"},
                  {"fname", "i][j"}}},
        LineCase{"pad landing in the last column",
                 App::Windowed,
                 "[a][b][c][d][e][f][g][h][i][j",
                 1,
                 0,
                 {{"mod_time", "a"},
                  {"size", "b"},
                  {"file_ver", "c"},
                  {"in_trash", "d"},
                  {"fname", kPad + "][e][f][g][h][i][j"}}},
        LineCase{"search line keeps blanks inside brackets",
                 App::Windowed,
                 "[1700000000][    1024][3][0][/home/ann/My File.txt]",
                 1,
                 0,
                 {{"mod_time", "1700000000"},
                  {"size", "    1024"},
                  {"file_ver", "3"},
                  {"in_trash", "0"},
                  {"fname", "/home/ann/My File.txt"}}},
        LineCase{"\"]\" inside the name survives",
                 App::Windowed,
                 "[1][2][3][0][/a/b]c[d].txt]",
                 1,
                 0,
                 {{"mod_time", "1"},
                  {"size", "2"},
                  {"file_ver", "3"},
                  {"in_trash", "0"},
                  {"fname", "/a/b]c[d].txt"}}},
        LineCase{
            "\"]]\" inside the name loses one",
            App::Windowed,
            "[1][2][3][0][/a/b]]c]",
            1,
            0,
            {{"mod_time", "1"}, {"size", "2"}, {"file_ver", "3"}, {"in_trash", "0"}, {"fname", "/a/b]c"}}},
        LineCase{
            "last field without a closing bracket",
            App::Windowed,
            "[1][2][3][0][/a/b c",
            1,
            0,
            {{"mod_time", "1"}, {"size", "2"}, {"file_ver", "3"}, {"in_trash", "0"}, {"fname", "/a/b c"}}},
        LineCase{"part without \"[\" is taken whole",
                 App::Windowed,
                 "[del]/x/y]",
                 4,
                 0,
                 {{"op", "del"}, {"fname", "/x/y"}}},
        LineCase{"too few fields", App::Windowed, "[1][2][3]", 1, -1, {}},
        LineCase{"empty fields do not count", App::Windowed, "[1]][2]]]", 3, -1, {}},
        LineCase{"versions",
                 App::Windowed,
                 "[1700000000][    2048][7]",
                 3,
                 0,
                 {{"mod_time", "1700000000"}, {"size", "    2048"}, {"ver", "7"}}},
        LineCase{"quota",
                 App::Windowed,
                 "[  52428800][1200]",
                 5,
                 0,
                 {{"quota_used", "  52428800"}, {"files_count", "1200"}}},
        LineCase{
            "folder size", App::Windowed, "[4096][3]", 6, 0, {{"folder_size", "4096"}, {"files_count", "3"}}},
        LineCase{"remote list",
                 App::Windowed,
                 "[drwx][0][1][1700000000][/a/]",
                 2,
                 0,
                 {{"perm", "drwx"},
                  {"size", "0"},
                  {"file_ver", "1"},
                  {"mod_time", "1700000000"},
                  {"fname", "/a/"}}},
        LineCase{"listing in the windowed app",
                 App::Windowed,
                 "[1][2][3][0][/a][9][/old]",
                 8,
                 0,
                 {{"mod_time", "1"},
                  {"size", "2"},
                  {"file_ver", "3"},
                  {"in_trash", "0"},
                  {"fname", "/a"},
                  {"index", "9"},
                  {"fnameOld", "/old"}}},
        LineCase{"type 8 is the old search in the engine",
                 App::Engine,
                 "[rw][2][3][/a]",
                 8,
                 0,
                 {{"perm", "rw"}, {"size", "2"}, {"mod_time", "3"}, {"fname", "/a"}}},
        LineCase{"old search in the windowed app",
                 App::Windowed,
                 "[rw][2][3][/a]",
                 9,
                 0,
                 {{"perm", "rw"}, {"size", "2"}, {"mod_time", "3"}, {"fname", "/a"}}},
        LineCase{"no type 9 in the engine", App::Engine, "[rw][2][3][/a]", 9, -1, {}},
        LineCase{"type without a column list", App::Windowed, "[rw][2][3][/a]", 10, -1, {}},
        LineCase{"negative type", App::Windowed, "[rw][2][3][/a]", -1, -1, {}},

        // Element lines.
        LineCase{"element with blanks, \"=\" and entities",
                 App::Windowed,
                 R"(<item fname="/a b/c=d.txt" size="12" desc="x &amp; y &#65;"/>)",
                 10,
                 0,
                 {{"fname", "/a b/c=d.txt"}, {"size", "12"}, {"desc", "x & y A"}}},
        LineCase{"\"/>\" and blanks inside quotes",
                 App::Windowed,
                 R"(<item a="x/>y z" b="1"/>)",
                 10,
                 0,
                 {{"a", "x/>y z"}, {"b", "1"}}},
        LineCase{"blank before \"/>\"", App::Windowed, R"(<item a="1" />)", 10, 0, {{"a", "1"}}},
        LineCase{"doubled blank between attributes",
                 App::Windowed,
                 R"(<item a="1"  b="2"/>)",
                 10,
                 0,
                 {{"a", "1"}, {"b", "2"}}},
        LineCase{"empty value", App::Windowed, R"(<item a="" b="2"/>)", 10, 0, {{"a", ""}, {"b", "2"}}},
        LineCase{"closed by \">\" loses the last attribute",
                 App::Windowed,
                 R"(<item a="1" b="2">)",
                 10,
                 0,
                 {{"a", "1"}}},
        LineCase{"cut off after \"/\"", App::Windowed, R"(<item a="1" b="2"/)", 10, 0, {{"a", "1"}}},
        LineCase{"cut off after \"/\" and a blank", App::Windowed, R"(<item a="1" /)", 10, 0, {{"a", "1"}}},
        LineCase{"cut off inside a value", App::Windowed, R"(<item a="1" b="tw)", 10, 0, {{"a", "1"}}},
        LineCase{"unquoted value too short", App::Windowed, R"(<item a=1 k= b="xy"/>)", 10, 0, {{"b", "xy"}}},
        LineCase{"element on a bracketed type",
                 App::Windowed,
                 R"(<item quota_used="5"/>)",
                 5,
                 0,
                 {{"quota_used", "5"}}},
        LineCase{"bare element", App::Windowed, "<item/>", 10, 0, {}}));

TEST(ZPSYNCParser, NullHandlerIsHarmless)
{
    MainBundle::setApplication(App::Windowed);
    EXPECT_EQ(ZPSYNCParser::ParseLineStr(kTransfer13, nullptr, 0), 0);
    EXPECT_EQ(ZPSYNCParser::ParseLineStr(u"<item a=\"1\"/>", nullptr, 10), 0);
    EXPECT_EQ(ZPSYNCParser::ParseLineStr(u"x", nullptr, 0), -1);
}

TEST(ZPSYNCParser, ElementScanBoundaries)
{
    const QString line = R"(<item a="1 2" b="3"/>)";
    struct Case {
        qsizetype from;
        qsizetype expected;
    };
    const QList<Case> cases = {
        {0, 6},   // after the element name's blank
        {6, 14},  // the blank inside quotes does not end the segment
        {14, 20}, // the ">" of "/>"
        {19, 0},  // on "/>"
        {20, 0},  // on ">"
        {21, -1}, // at the end
        {99, -1}, // past it
    };
    for (const Case &c : cases)
        EXPECT_EQ(ZPSYNCParser::LocateNextDataLocation(line, c.from), c.expected) << c.from;
    EXPECT_EQ(ZPSYNCParser::LocateNextDataLocation(u"a=\"1\"", 0), 6); // runs to the end: length + 1
    EXPECT_EQ(ZPSYNCParser::LocateNextDataLocation(u"a=\"1\"/", 0), 7);
}

TEST(ZPSYNCParser, ExtractDataStaysInsideTheSegment)
{
    QStringView key;
    QStringView value;
    ASSERT_TRUE(ZPSYNCParser::ExtractData(u"fname=\"a=b\" ", &key, &value));
    EXPECT_EQ(key.toString(), "fname");
    EXPECT_EQ(value.toString(), "a=b");
    EXPECT_FALSE(ZPSYNCParser::ExtractData(u"<item ", &key, &value));
    EXPECT_FALSE(ZPSYNCParser::ExtractData(u"ab=1", &key, &value));
    EXPECT_FALSE(ZPSYNCParser::ExtractData(u"=", &key, &value));
    EXPECT_TRUE(ZPSYNCParser::ExtractData(u"ab=12 ", nullptr, nullptr));
}

TEST(ZPSYNCParser, ColumnListsPerApplication)
{
    const QStringList transfer13 = {"offset", "size",     "tottrf_sz",   "tot_sz",   "cum_size",
                                    "per",    "rate_trf", "remain_time", "trf_type", "folder_id",
                                    "mpc",    "enc_name", "fname"};
    const QStringList transfer10 = {"offset", "size",     "tottrf_sz",   "tot_sz",   "cum_size",
                                    "per",    "rate_trf", "remain_time", "trf_type", "fname"};
    const QStringList search = {"mod_time", "size", "file_ver", "in_trash", "fname"};
    const QStringList remote = {"perm", "size", "file_ver", "mod_time", "fname"};
    const QStringList versions = {"mod_time", "size", "ver"};
    const QStringList deletion = {"op", "fname"};
    const QStringList quota = {"quota_used", "files_count"};
    const QStringList folderSize = {"folder_size", "files_count"};
    const QStringList listing = {"mod_time", "size", "file_ver", "in_trash", "fname", "index", "fnameOld"};
    const QStringList searchOld = {"perm", "size", "mod_time", "fname"};

    const QList<QStringList> windowed = {transfer13, search,     remote,     versions, deletion,
                                         quota,      folderSize, transfer10, listing,  searchOld};
    const QList<QStringList> engine = {transfer10, search,     remote,     versions,  deletion,
                                       quota,      folderSize, transfer10, searchOld, {}};
    for (App app : {App::Windowed, App::Engine, App::Monitor}) {
        MainBundle::setApplication(app);
        const QList<QStringList> &expected = app == App::Windowed ? windowed : engine;
        for (int type = 0; type < 10; ++type)
            EXPECT_EQ(ZPSYNCParser::HeadderForType(type), expected[type]) << int(app) << " type " << type;
        EXPECT_TRUE(ZPSYNCParser::HeadderForType(10).isEmpty());
        EXPECT_TRUE(ZPSYNCParser::HeadderForType(-1).isEmpty());
    }
}

TEST(ZPSYNCParser, ParsesFromManyThreadsAtOnce)
{
    // The first use of the column lists races here on purpose.
    MainBundle::setApplication(App::Windowed);
    std::vector<std::thread> threads;
    std::vector<int> failures(8, 0);
    for (int t = 0; t < 8; ++t) {
        threads.emplace_back([t, &failures] {
            RecordingHandler handler;
            for (int i = 0; i < 2000; ++i) {
                const bool bracketed = (i + t) % 2 == 0;
                const int result = bracketed
                                       ? ZPSYNCParser::ParseLineStr(kTransfer13, &handler, 0)
                                       : ZPSYNCParser::ParseLineStr(u"<item a=\"x &lt; y\"/>", &handler, 10);
                const Pairs expected = bracketed ? kTransfer13Pairs : Pairs{{"a", "x < y"}};
                if (result != 0 || handler.pairs != expected)
                    ++failures[t];
            }
        });
    }
    for (std::thread &thread : threads)
        thread.join();
    EXPECT_EQ(failures, std::vector<int>(8, 0));
}

struct EntityCase {
    QString encoded;
    QString decoded;
};

TEST(ZPSYNCParser, DecodesXMLEntities)
{
    const QList<EntityCase> cases = {
        {"plain text", "plain text"},
        {"", ""},
        {"a &amp; b", "a & b"},
        {"&lt;&gt;&quot;&apos;&amp;amp;", "<>\"'&amp;"},
        {"&#65;&#x41;&#x4a;&#x4A;", "AAJJ"},
        {"&#65", "A"},
        {"&#65x", "Ax"},
        {"&#65601;", "A"}, // only the low 16 bits count
        {"&#x1F600;", QString(QChar(0xF600))},
        {"&#;", "&#;"},
        {"&#x;", "&#x;"},
        {"&#abc;d", "&#abc;d"},
        {"&#xzz;", "&#xzz;"},
        {"&#X41;", "&#X41;"},
        {"&#zz", "&#zz;"}, // a ";" is added where none was
        {"&nbsp; x", "&nbsp; x"},
        {"&AMP;", "&AMP;"},
        {"&foo &amp; bar", "&foo &amp; bar"}, // copied whole up to its ";"
        {"a & b", "a & b"},
        {"tail &", "tail &"},
        {"&amp", "&amp"},
    };
    for (const EntityCase &c : cases)
        EXPECT_EQ(stringByDecodingXMLEntities(c.encoded), c.decoded) << c.encoded.toStdString();
}
} // namespace
