#include "tests/support/TestBundle.h"

#include "common/account/ZPUtility.h"
#include "common/categories/ZephaneExtension.h"

#include <gtest/gtest.h>

TEST(ZPUtilityMatching, TextTests)
{
    EXPECT_FALSE(ZPUtility::isStringContainsKeyString("abc", ""));
    EXPECT_FALSE(ZPUtility::isStringContainsKeyString("", "a"));
    EXPECT_TRUE(ZPUtility::isStringContainsKeyString("abc", "b"));
    EXPECT_FALSE(ZPUtility::isStringContainsKeyString("abc", "B"));
    EXPECT_TRUE(ZPUtility::isStringContainsKeyStringCaseInsesitive("abc", "B"));
    EXPECT_TRUE(ZPUtility::CompareString("", "", true));
    EXPECT_TRUE(ZPUtility::CompareString("AbC", "aBc", false));
    EXPECT_FALSE(ZPUtility::CompareString("AbC", "aBc", true));
    EXPECT_FALSE(ZPUtility::CompareString("ab", "abc", false));
}

TEST(ZPUtilityMatching, WildcardPatterns)
{
    const QList<std::tuple<QString, QString, bool>> cases = {
        {"/home/a/Photos/x.jpg", "*photos*", true},
        {"/home/a/.hidden/x", "*/x", true},
        {"/home/a/x", "/home/?/x", true},
        {"/home/b/x", "/home/[ab]/x", true},
        {"/home/c/x", "/home/[ab]/x", false},
        {"a*b", "a\\*b", true},
        {"axb", "a\\*b", false},
        {"/home/a/x", "*y*", false},
    };
    for (const auto &[text, pattern, expected] : cases)
        EXPECT_EQ(ZPUtility::isStringMatchesPattern(text, pattern), expected)
            << text.toStdString() << " ~ " << pattern.toStdString();
}

TEST(ZPUtilityMatching, PartialExclusionPatternsOfTheWindowedApplication)
{
    MainBundle::setApplication(MainBundle::Application::Windowed);
    const QList<std::pair<QString, QString>> typed = {
        {"tmp", "*tmp*"}, {"*tmp", "*tmp*"}, {"a?b", "*a*b*"}, {"a_b", "*a\\_b*"}, {" a ", "* a *"}};
    for (const auto &[text, pattern] : typed)
        EXPECT_EQ(escapedPattern(text), pattern);
    EXPECT_TRUE(ZPUtility::isStringMatchesPattern("/x/a_b/y", escapedPattern("a_b")));
    EXPECT_TRUE(ZPUtility::isStringMatchesPattern("/x/TMP/y", escapedPattern("tmp")));
    MainBundle::setApplication(MainBundle::Application::Engine);
    EXPECT_EQ(escapedPattern(" a "), "* a *");
}

TEST(ZPUtilityMatching, UserAndHiddenExclusions)
{
    const QVariantMap settings{
        {"User specified Exclusion", QVariantMap{{"/home/a/Doc", true}, {"/home/a/Music", false}}},
        {"enableExcludeHiddenFilesKey", true}};
    EXPECT_TRUE(ZPUtility::shouldExcludeUserFile("/home/a/Documents/x", settings));
    EXPECT_FALSE(ZPUtility::shouldExcludeUserFile("/home/a/Music/x", settings));
    EXPECT_FALSE(ZPUtility::shouldExcludeUserFile("/home/a/doc/x", settings));
    EXPECT_FALSE(ZPUtility::shouldExcludeUserFile("/home/a/Doc", {}));
    EXPECT_TRUE(ZPUtility::shouldExcludeHiddenFile("/home/a/.config/x", settings));
    EXPECT_FALSE(ZPUtility::shouldExcludeHiddenFile("/home/a/config/x", settings));
    EXPECT_FALSE(ZPUtility::shouldExcludeHiddenFile("/home/a/.config/x", {}));
}

TEST(ZPUtilityMatching, DefaultExclusionsFollowTheHomeFolder)
{
    TestBundle bundle;
    const QStringList defaults = ZPUtility::getUserProfileSpecificDefaultExclude();
    EXPECT_EQ(defaults.size(), 8);
    EXPECT_EQ(defaults.first(), bundle.home() + "/.cache");
    for (const QString &p : defaults)
        EXPECT_TRUE(p.startsWith('/')) << p.toStdString();
}

TEST(ZPUtilityMatching, FileKindsAndEmail)
{
    EXPECT_TRUE(ZPUtility::isSupportedImage("/a/x.PSD"));
    EXPECT_FALSE(ZPUtility::isSupportedImage("/a/x.mov"));
    // The suffix is what follows the name's last dot, a hidden file's whole name included.
    const QList<std::pair<QString, bool>> images = {{"/a/.png", true},
                                                    {"x.Jpeg", true},
                                                    {"/a/b.tar.gif", true},
                                                    {"/a.png/x", false},
                                                    {"/a/x.png/", false},
                                                    {"/a/xpng", false},
                                                    {"/a/x.", false},
                                                    {"/a/x.pngs", false},
                                                    {"/a/x.jp", false},
                                                    {"", false},
                                                    {QString::fromUtf8("/a/x.p\u0130d"), false},
                                                    {QString::fromUtf8("/a/x.\u212Ag"), false}};
    for (const auto &[path, image] : images)
        EXPECT_EQ(ZPUtility::isSupportedImage(path), image) << path.toStdString();
    EXPECT_TRUE(ZPUtility::isSupportedImageFileIsVideoFile("/a/movie.MOV", true));
    EXPECT_FALSE(ZPUtility::isSupportedImageFileIsVideoFile("/a/photo.jpg", true));
    EXPECT_TRUE(ZPUtility::isSupportedImageFileIsVideoFile("/a/photo.jpg", false));
    EXPECT_FALSE(ZPUtility::isSupportedImageFileIsVideoFile("/a/x.psd", false));
    EXPECT_TRUE(ZPUtility::isSupportedImageFileWithExtensions("/a/x.HEIC", {"heic"}));
    const QList<std::tuple<QString, bool, bool>> mails = {
        {"a@b", false, false},       {"a@.com", false, false},
        {"a@b.com", true, true},     {"a b@c.com", true, false},
        {"a@b@c.com", false, false}, {"first_last-1@mail.example.org", true, true}};
    for (const auto &[text, shape, valid] : mails) {
        EXPECT_EQ(ZPUtility::isEmailID(text), shape) << text.toStdString();
        EXPECT_EQ(ZPUtility::isValidEmailID(text), valid) << text.toStdString();
    }
}
