#include "engine/enumeration/DataFilter.h"
#include "engine/enumeration/FSWatcher.h"
#include "common/platform/FileEventRecords.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include "tests/support/QtPrinters.h"
#include "tests/support/ScopedLocale.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

namespace {

struct Recorder : FSWatcherDelegate {
    std::vector<FSData> events;
    void eventOccured(const FSData &data) override { events.push_back(data); }
};

// A watcher whose start found nothing to watch: it stays in the running state, so events handed
// to it by hand pass through its decision as a live reader's would.
struct ArmedWatcher {
    Recorder recorder;
    FSWatcher watcher;
    explicit ArmedWatcher(const QStringList &watched)
    {
        watcher.addPaths({QStringLiteral("/nonexistent-cdp-root")});
        watcher.startMonitoring();
        watcher.addPaths(watched);
        watcher.setDelegate(&recorder);
    }
};

QByteArray ev(int32_t type, const QByteArray &p1, const QByteArray &p2 = {}, const QByteArray &process = "mover")
{
    return FileEventRecords::encode(type, 1, p1, p2, process);
}

QByteArray pathArgument(const QByteArray &path)
{
    QByteArray out(4, '\0');
    const uint16_t type = FileEventRecords::kArgPath;
    const uint16_t length = uint16_t(path.size() + 1);
    std::memcpy(out.data(), &type, 2);
    std::memcpy(out.data() + 2, &length, 2);
    return out + path + '\0';
}

QByteArray header(int32_t type)
{
    QByteArray out(8, '\0');
    std::memcpy(out.data(), &type, 4);
    return out;
}

QByteArray endMarker()
{
    QByteArray out(2, '\0');
    const uint16_t marker = FileEventRecords::kEndMarker;
    std::memcpy(out.data(), &marker, 2);
    return out;
}

struct BufferCase {
    const char *name;
    QByteArray buffer;
    int result;
    size_t consumed; // bytes cut into whole events
    QStringList delivered; // "type path1 path2"
};

QString describe(const FSData &data)
{
    return QStringLiteral("%1 %2 %3").arg(data.type).arg(data.path1, data.path2).trimmed();
}

} // namespace

TEST(FileEventReader, CutsBuffersIntoEvents)
{
    const QByteArray create = ev(0, "/set/a");
    const QByteArray modify = ev(4, "/set/b");
    const QByteArray threePaths = header(3) + pathArgument("/set/first") + pathArgument("/set/second")
                                  + pathArgument("/set/third") + endMarker();
    const QByteArray cutArgument = header(0) + pathArgument("/set/long-name").left(10);
    QByteArray overlong = header(0) + pathArgument("/set/x");
    overlong[10] = char(0x7f); // the length says more bytes than the buffer holds
    QByteArray unterminated = header(0) + pathArgument("/set/y");
    unterminated.chop(1);
    unterminated += 'z' + endMarker() + ev(4, "/set/ok");
    const std::vector<BufferCase> cases = {
        {"several events in order", create + modify, 0, size_t(create.size() + modify.size()),
         {"0 /set/a", "4 /set/b"}},
        {"dropped marker then an event", FileEventRecords::encodeDropped() + create, -1, size_t(10 + create.size()),
         {"0 /set/a"}},
        {"invalid type skips its header", header(11) + create, -1, size_t(8 + create.size()), {"0 /set/a"}},
        {"flag bit above the type", ev(0x1000 | 4, "/set/a") + create, 0, size_t(ev(0x1004, "/set/a").size() + create.size()),
         {"0 /set/a"}},
        {"three paths give the first and the last", threePaths, 0, size_t(threePaths.size()),
         {"3 /set/first /set/third"}},
        {"cut inside an argument", create + cutArgument, 0, size_t(create.size()), {"0 /set/a"}},
        {"cut inside a header", create + header(0).left(5), 0, size_t(create.size()), {"0 /set/a"}},
        {"argument longer than the buffer", overlong, 0, 0, {}},
        {"unterminated path is no path", unterminated, 0, size_t(unterminated.size()), {"4 /set/ok"}},
        {"own processes", ev(0, "/set/a", {}, "quarvel_ver_001") + ev(0, "/set/b", {}, "QuarvelHelper")
                              + ev(0, "/set/c", {}, "qvornutil") + ev(0, "/set/d", {}, "vim"),
         0, size_t(ev(0, "/set/a", {}, "quarvel_ver_001").size() + ev(0, "/set/b", {}, "QuarvelHelper").size()
                   + ev(0, "/set/c", {}, "qvornutil").size() + ev(0, "/set/d", {}, "vim").size()),
         {"0 /set/d"}},
        {"kinds the watcher drops", ev(5, "/set/a") + ev(8, "/set/a") + ev(9, "/set/a", "/set/b") + ev(9, "/set/c")
                                        + ev(2, "/elsewhere/a"),
         0, size_t(ev(5, "/set/a").size() * 2 + ev(9, "/set/a", "/set/b").size() + ev(9, "/set/c").size()
                   + ev(2, "/elsewhere/a").size()),
         {"9 /set/c"}},
        {"renames by side", ev(3, "/set/a", "/set/b") + ev(3, "/set/c", "/out/c") + ev(3, "/out/d", "/set/d")
                                + ev(3, "/out/e", "/out/f") + ev(3, "", "/set/g"),
         0, size_t(ev(3, "/set/a", "/set/b").size() * 4 + ev(3, "", "/set/g").size()),
         {"3 /set/a /set/b", "12 /set/c /out/c", "11 /out/d /set/d", "11  /set/g"}},
    };
    for (const BufferCase &c : cases) {
        SCOPED_TRACE(c.name);
        ArmedWatcher armed({QStringLiteral("/set")});
        FSMonitor monitor(armed.watcher);
        size_t consumed = 99999;
        EXPECT_EQ(monitor.fetch_event(c.buffer.constData(), size_t(c.buffer.size()), &consumed), c.result);
        EXPECT_EQ(consumed, c.consumed);
        QStringList got;
        for (const FSData &data : armed.recorder.events)
            got << describe(data);
        EXPECT_EQ(got, c.delivered);
    }
}

TEST(FileEventReader, CarriesAnEventCutByTheReadIntoTheNext)
{
    ArmedWatcher armed({QStringLiteral("/set")});
    FSMonitor monitor(armed.watcher);
    const QByteArray stream = ev(0, "/set/one") + ev(3, "/set/two", "/set/three") + ev(1, "/set/four");
    // Every cut point: what is left over, put before the rest, gives the same events.
    for (int cut = 0; cut <= stream.size(); ++cut) {
        armed.recorder.events.clear();
        size_t consumed = 0;
        monitor.fetch_event(stream.constData(), size_t(cut), &consumed);
        const QByteArray rest = stream.mid(qsizetype(consumed));
        monitor.fetch_event(rest.constData(), size_t(rest.size()), &consumed);
        ASSERT_EQ(consumed, size_t(rest.size())) << cut;
        ASSERT_EQ(armed.recorder.events.size(), 3u) << cut;
        EXPECT_EQ(armed.recorder.events[1].path2, QStringLiteral("/set/three"));
    }
}

TEST(FileEventReader, RenameOfAFolderComparesWithItsSeparator)
{
    // "/set" is watched; a folder renamed to "/setting" is outside it, "/set" itself is inside.
    QTemporaryDir dir;
    const QString set = dir.path() + QStringLiteral("/set");
    const QString sibling = dir.path() + QStringLiteral("/setting");
    ASSERT_TRUE(QDir().mkpath(set) && QDir().mkpath(sibling));
    ArmedWatcher armed({set});
    FSMonitor monitor(armed.watcher);
    const QByteArray buffer = ev(3, QFile::encodeName(set + "/old"), QFile::encodeName(sibling));
    monitor.fetch_event(buffer.constData(), size_t(buffer.size()));
    ASSERT_EQ(armed.recorder.events.size(), 1u);
    EXPECT_EQ(armed.recorder.events[0].type, kFSMovedOut);
}

TEST(FileEventFilter, AnswersByTheListsInOrder)
{
    struct Case {
        const char *name;
        QStringList folders, include, excludeTypes, excludePaths, namePatterns, folderPatterns;
        const char *path;
        int answer;
    };
    const QStringList f = {QStringLiteral("/Users/me/Docs")};
    // Enough types that a look-up must walk down the tree, given out of order.
    const QStringList many = {".txt", ".pdf", ".c", ".md", ".png", ".h", ".jpg"};
    const std::vector<Case> cases = {
        {"the folder itself", f, {}, {}, {}, {}, {}, "/Users/me/Docs", 1},
        {"below the folder", f, {}, {}, {}, {}, {}, "/Users/me/Docs/a/b.txt", 1},
        {"other letter case", f, {}, {}, {}, {}, {}, "/users/ME/docs/A", 1},
        {"sibling with a suffix", f, {}, {}, {}, {}, {}, "/Users/me/Documents/a", -1},
        {"shorter than the folder", f, {}, {}, {}, {}, {}, "/Users/me", -1},
        {"root watches all", {"/"}, {}, {}, {}, {}, {}, "/any/where", 1},
        {"a watched file", {"/Users/me/a.txt"}, {}, {}, {}, {}, {}, "/Users/me/a.txt", 1},
        {"a watched file's longer sibling", {"/Users/me/a.txt"}, {}, {}, {}, {}, {}, "/Users/me/a.txt2", -1},
        {"no lists", {}, {}, {}, {}, {}, {}, "/Users/me/Docs/a", -1},
        {"excluded type", f, {}, {".DS_Store"}, {}, {}, {}, "/Users/me/Docs/.DS_Store", -1},
        {"excluded absolute path", f, {}, {}, {"/Users/me/Docs/tmp"}, {}, {}, "/Users/me/Docs/tmp/x", -1},
        {"name pattern", f, {}, {}, {}, {".*.log"}, {}, "/Users/me/Docs/run.log", -1},
        {"name pattern on a folder above", f, {}, {}, {}, {".*.log"}, {}, "/Users/me/Docs/a.log/inner.txt", 1},
        {"folder pattern", f, {}, {}, {}, {}, {"/Users/.*/Docs/cache/.*"}, "/Users/me/Docs/cache/x", -1},
        {"escaped dot is literal", f, {}, {}, {}, {"a\\.b"}, {}, "/Users/me/Docs/axb", 1},
        {"include types hit", {}, {".txt", ".md"}, {}, {}, {}, {}, "/x/y/readme.md", 1},
        {"include types other case", {}, {".txt"}, {}, {}, {}, {}, "/x/y/READ.TXT", -1},
        {"include types no extension", {}, {".txt"}, {}, {}, {}, {}, "/x/y.d/README", -1},
        {"include types first of many", {}, many, {}, {}, {}, {}, "/x/a.c", 1},
        {"include types last of many", {}, many, {}, {}, {}, {}, "/x/a.txt", 1},
        {"include types deep in the tree", {}, many, {}, {}, {}, {}, "/x/a.md", 1},
        {"include types between entries", {}, many, {}, {}, {}, {}, "/x/a.m", -1},
        {"include types longer than an entry", {}, many, {}, {}, {}, {}, "/x/a.mdx", -1},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        DataFilter filter;
        filter.SetFolderWatchList(c.folders);
        filter.SetIncludeFileTypes(c.include);
        filter.SetExcludeFiles(c.excludeTypes);
        filter.SetExcludeAbsPathList(c.excludePaths);
        filter.SetExcludeFileNamePattern(c.namePatterns);
        filter.SetExcludeFolderPattern(c.folderPatterns);
        FileRef ref;
        ref.File(c.path, int(std::strlen(c.path)));
        EXPECT_EQ(filter.FileChangeEvent(ref, 0), c.answer);
    }
}

// Letter case folds the same whatever the user's locale: under Turkish rules the C library leaves
// "I" and "i" apart, and a watch on ".../Images" once missed ".../images".
TEST(FileEventFilter, LetterCaseFoldsTheSameInEveryLocale)
{
    const ScopedLocale locale("tr_TR.UTF-8");
    if (!locale.available())
        GTEST_SKIP() << "the machine has no tr_TR.UTF-8 locale (scripts/setup makes it)";
    DataFilter filter;
    filter.SetFolderWatchList({QStringLiteral("/home/me/Images")});
    filter.SetExcludeAbsPathList({QStringLiteral("/home/me/Images/ICONS")});
    const auto answer = [&](const char *path) {
        FileRef ref;
        ref.File(path, int(std::strlen(path)));
        return filter.FileChangeEvent(ref, 0);
    };
    EXPECT_EQ(answer("/home/me/images/a.png"), 1);
    EXPECT_EQ(answer("/home/me/images/icons/a.png"), -1);

    const char *path = "/etc/Config.ini";
    FileRef ref;
    ref.File(path, int(std::strlen(path)));
    EXPECT_TRUE(BasicRegex("/.*/config.ini", true).MatchesIndexFileRef(ref, 0));
}

// The include and exclude types form a balanced tree: each node holds the middle type of its
// sorted range, the smaller half on its left and the larger on its right.
TEST(FileEventFilter, FileTypesFormABalancedTree)
{
    const auto tree = FileTypeNode::CreateTree({".e", ".c", ".a", ".d", ".b"});
    ASSERT_TRUE(tree);
    EXPECT_EQ(tree->Data(), ".c");
    ASSERT_TRUE(tree->LChild() && tree->RChild());
    EXPECT_EQ(tree->LChild()->Data(), ".a");
    EXPECT_EQ(tree->LChild()->Parent(), tree.get());
    EXPECT_EQ(tree->RChild()->Data(), ".d");
    ASSERT_TRUE(tree->LChild()->RChild() && tree->RChild()->RChild());
    EXPECT_EQ(tree->LChild()->RChild()->Data(), ".b");
    EXPECT_EQ(tree->RChild()->RChild()->Data(), ".e");
    EXPECT_FALSE(tree->LChild()->LChild());
    EXPECT_FALSE(FileTypeNode::CreateTree({}));
}
