#include "tests/support/TestFiles.h"

#include "tests/support/TestBundle.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <gtest/gtest.h>

void TestFiles::write(const QString &path, const QByteArray &bytes)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate)) << path.toStdString();
    file.write(bytes);
}

QByteArray TestFiles::read(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

QByteArray TestFiles::readOrMissing(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<missing>");
}

QByteArray TestFiles::shellWord(const QString &path)
{
    return "'" + QFile::encodeName(path).replace("'", "'\\''") + "'";
}

QByteArray TestFiles::mountInfoWord(const QString &path)
{
    QByteArray word;
    for (const char c : QFile::encodeName(path)) {
        if (c == ' ' || c == '\t' || c == '\n' || c == '\\')
            word += '\\' + QByteArray::number(static_cast<unsigned char>(c), 8).rightJustified(3, '0');
        else
            word += c;
    }
    return word;
}

QByteArray TestFiles::mountInfoFixture(const QString &volumes)
{
    QByteArray lines = read(TestBundle::sourceDir() + "/tests/fixtures/platform/mountinfo");
    EXPECT_FALSE(lines.isEmpty()) << "the mountinfo fixture is missing";
    return lines.replace("@VOLUMES@", mountInfoWord(volumes));
}
