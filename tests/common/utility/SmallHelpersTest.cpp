#include "tests/support/QtPrinters.h"

#include "common/categories/Filter.h"
#include "common/categories/FolderCompare.h"
#include "common/categories/PathSet.h"
#include "common/categories/PrivateSort.h"
#include "common/categories/RangeCompare.h"
#include "common/categories/ZPXExtension.h"
#include "common/platform/ZPException.h"
#include "common/utility/CStr.h"
#include "common/utility/Node.h"
#include "common/utility/SafeArray.h"
#include "common/utility/ZPRegExpMatcher.h"

#include <QCoreApplication>
#include <QProcess>
#include <thread>

#include <gtest/gtest.h>

TEST(SafeArray, TakesEverythingOnceWithoutDuplicates)
{
    SafeArray list;
    EXPECT_TRUE(list.popDataFromFront().isNull());
    list.pushDataAtEnd("/a");
    list.pushDataAtEnd("/b");
    list.pushDataAtEnd("/a");
    EXPECT_EQ(list.popDataFromFront(), "/a");
    QStringList first = list.dataArray();
    first.sort();
    EXPECT_EQ(first, QStringList({"/a", "/b"}));
    EXPECT_TRUE(list.dataArray().isEmpty());
    EXPECT_TRUE(SafeArray::CheckArray({"/x", "/a/b"}, "/a/b"));
    EXPECT_FALSE(SafeArray::CheckArray({}, "/a/b"));
}

TEST(SafeArray, ConcurrentProducerLosesNothing)
{
    SafeArray list;
    std::thread producer([&list] {
        for (int i = 0; i < 2000; ++i)
            list.pushDataAtEnd(QString::number(i));
    });
    QSet<QString> seen;
    for (int round = 0; round < 50; ++round) {
        for (const QString &s : list.dataArray())
            seen.insert(s);
    }
    producer.join();
    for (const QString &s : list.dataArray())
        seen.insert(s);
    EXPECT_EQ(seen.size(), 2000);
}

TEST(CStr, SignWidenedBytesAndBounds)
{
    CStr s;
    EXPECT_EQ(s.length(), -1);
    EXPECT_THROW(s.characterAtIndex(0), ZPException);
    s.SetCString("a\xe9");
    EXPECT_EQ(s.length(), 2);
    EXPECT_EQ(s.characterAtIndex(0), u'a');
    EXPECT_EQ(s.characterAtIndex(1), char16_t(0xFFE9));
    try {
        s.characterAtIndex(2);
        FAIL() << "no exception";
    } catch (const ZPException &e) {
        EXPECT_EQ(e.name(), "Indexoutofbound");
        EXPECT_EQ(e.reason(), "Index out of bound");
    }
}

namespace {
// Orders nodes by their data text, as the file-type filters do with their own rules.
class TextNode : public Node {
public:
    int Compare(QByteArrayView path, int) const override { return QString::fromUtf8(path).compare(Data()); }

protected:
    std::shared_ptr<Node> makeEmpty() const override { return std::make_shared<TextNode>(); }
};
} // namespace

TEST(Node, LookUpWalksTheTreeAndCopiesShareChildren)
{
    auto root = std::make_shared<TextNode>();
    root->SetData("m");
    auto left = std::make_shared<TextNode>();
    left->SetData("c");
    auto right = std::make_shared<TextNode>();
    right->SetData("t");
    root->SetLChild(left);
    root->SetRChild(right);
    EXPECT_EQ(Node::TreeLookUp(root.get(), "c", 0), 0);
    EXPECT_EQ(Node::TreeLookUp(root.get(), "t", 0), 0);
    EXPECT_LT(Node::TreeLookUp(root.get(), "a", 0), 0);
    EXPECT_GT(Node::TreeLookUp(root.get(), "z", 0), 0);

    const std::shared_ptr<Node> copy = root->copyWithZone();
    EXPECT_EQ(copy->Data(), "m");
    EXPECT_EQ(copy->LChild(), left);
    EXPECT_NE(dynamic_cast<TextNode *>(copy.get()), nullptr);
    Node base;
    EXPECT_EQ(base.Compare("anything", 0), 0);
}

TEST(ZPRegExpMatcher, CaseInsensitiveGroupsAndErrors)
{
    const auto m = ZPRegExpMatcher::regexWithPattern("^/users/([a-z]+)(/x)?");
    EXPECT_TRUE(m->matchesString("/USERS/bob/docs"));
    EXPECT_EQ(m->matchedSubstringOfString("/Users/bob/docs"), "/Users/bob");
    const QStringList groups = m->capturedSubstringsOfString("/Users/bob/docs");
    ASSERT_EQ(groups.size(), 3);
    EXPECT_EQ(groups[1], "bob");
    EXPECT_EQ(&groups[2].constData()[0], &ZPRegExpMatcher::null().constData()[0]);
    EXPECT_TRUE(m->capturedSubstringsOfString("nothing").isEmpty());
    EXPECT_TRUE(m->matchedSubstringOfString("nothing").isNull());
    CStr ref;
    ref.SetCString("/users/ann");
    EXPECT_TRUE(m->matchesFileRef(ref));
    try {
        ZPRegExpMatcher bad("(unclosed", 0);
        FAIL() << "compiled";
    } catch (const ZPException &e) {
        EXPECT_EQ(e.name(), "ZPRegExpMatcher");
        EXPECT_TRUE(e.reason().startsWith("Could not compile ZPRegExp \"(unclosed\": "));
    }
}

TEST(StringCompare, Table)
{
    EXPECT_EQ(CompareString("abcdef", "abcxyz", 3), 0);
    EXPECT_EQ(CompareString("abcdef", "abcxyz", 4), -1);
    EXPECT_EQ(CompareString("ab", "abc", 3), -1);
    EXPECT_EQ(CompareString("", "", 0), 0);
    EXPECT_TRUE(RPathCompare("/a/b", "/a/b"));
    EXPECT_FALSE(RPathCompare("/a/b", "/a/c"));
    EXPECT_TRUE(CompareInEnd("/a/b.txt", ".txt"));
    EXPECT_TRUE(CompareInEnd("x", ""));
    EXPECT_FALSE(CompareInEnd("t", ".txt"));
    EXPECT_EQ(FolderCompare("", ""), 0);
    EXPECT_EQ(FolderCompare("/a", "/A"), -1);
    QStringList names{"b", "c", "a"};
    std::sort(names.begin(), names.end(),
              [](const QString &x, const QString &y) { return compareSort(x, y) < 0; });
    EXPECT_EQ(names, QStringList({"c", "b", "a"}));
    EXPECT_EQ(ReverseString("abc"), "cba");
}

TEST(Filters, DictionaryAndPathSets)
{
    const QVariantMap selection{{"/a", "1"}, {"/b", "0"}, {"/c", "1"}, {"/d", 1}};
    EXPECT_EQ(allKeysThatContainValue(selection, "1"), QStringList({"/a", "/c"}));
    EXPECT_EQ(allKeysThatDoNotContainValue(selection, "1"), QStringList({"/b", "/d"}));
    EXPECT_FALSE(HasPrefix({""}, ""));
    EXPECT_TRUE(HasPrefix({"", "/a/b"}, "/a"));
    EXPECT_TRUE(fileHasPrefix({"/a/"}, "/a/b"));
    EXPECT_FALSE(fileHasPrefix({"/a/"}, ""));
    EXPECT_FALSE(fileHasPrefix({""}, "/a"));
}

TEST(Processes, FindsAChildByNameButNeverItself)
{
    const QString marker = QStringLiteral("zp-marker-%1").arg(QCoreApplication::applicationPid());
    QProcess child;
    // The shell keeps the marker as its $0 and waits on its input without forking anything.
    child.start("/bin/sh", {"-c", "read line", marker});
    ASSERT_TRUE(child.waitForStarted());
    const QList<qint64> found = getAllProcessIDsWithName(marker);
    EXPECT_EQ(found, QList<qint64>({child.processId()}));
    killAllProcessesWithName(marker);
    EXPECT_TRUE(child.waitForFinished(5000));
    EXPECT_TRUE(getAllProcessIDsWithName(marker).isEmpty());
    EXPECT_FALSE(executeAppleScriptFromFile("/nonexistent.scpt").isEmpty());
}
