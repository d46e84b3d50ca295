#include "common/platform/PathComponent.h"

#include <gtest/gtest.h>

TEST(PathComponent, OnlyANameThatStaysInItsFolderPasses)
{
    const struct {
        QString name;
        bool one;
    } cases[] = {
        {QStringLiteral("alice"), true},
        {QStringLiteral(".hidden"), true},
        {QStringLiteral("a..b"), true},
        {QString(), false},
        {QStringLiteral("."), false},
        {QStringLiteral(".."), false},
        {QStringLiteral("a/b"), false},
        {QStringLiteral("/"), false},
        {QStringLiteral("ab") + QChar(0) + QStringLiteral("c"), false},
    };
    for (const auto &c : cases)
        EXPECT_EQ(isOnePathComponent(c.name), c.one) << c.name.toStdString();
}
