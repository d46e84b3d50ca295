#include "common/platform/WebPageLauncher.h"

#include <QDeadlineTimer>
#include <QFile>
#include <QScopeGuard>
#include <QTemporaryDir>
#include <QThread>

#include <gtest/gtest.h>

#include <sys/stat.h>

namespace {

// A PATH holding a stand-in xdg-open that writes its arguments, one a line, to `record`, and a
// private runtime folder; both put back when the test ends.
class WebPageLauncherTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(dir.isValid());
        savedPath = qgetenv("PATH");
        savedRuntime = qgetenv("XDG_RUNTIME_DIR");
        const QString runtime = dir.filePath("runtime");
        ASSERT_EQ(::mkdir(QFile::encodeName(runtime).constData(), 0700), 0);
        qputenv("XDG_RUNTIME_DIR", QFile::encodeName(runtime));
        ASSERT_EQ(::mkdir(QFile::encodeName(dir.filePath("bin")).constData(), 0755), 0);
        QFile opener(dir.filePath("bin/xdg-open"));
        ASSERT_TRUE(opener.open(QIODevice::WriteOnly));
        opener.write("#!/bin/sh\nfor a in \"$@\"; do printf '%s\\n' \"$a\"; done > \"$0.part\" && /bin/mv \"$0.part\" \"$0.args\"\n");
        opener.close();
        opener.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    }
    void TearDown() override
    {
        qputenv("PATH", savedPath);
        if (savedRuntime.isNull())
            qunsetenv("XDG_RUNTIME_DIR");
        else
            qputenv("XDG_RUNTIME_DIR", savedRuntime);
    }
    void useOpener(bool present) { qputenv("PATH", QFile::encodeName(dir.filePath(present ? "bin" : "runtime"))); }

    // The arguments xdg-open was started with, waiting for it to write them.
    QStringList openerArguments()
    {
        QFile record(dir.filePath("bin/xdg-open.args"));
        const QDeadlineTimer deadline(10000);
        while (!record.exists() && !deadline.hasExpired())
            QThread::msleep(20);
        if (!record.open(QIODevice::ReadOnly))
            return {};
        return QString::fromUtf8(record.readAll()).split('\n', Qt::SkipEmptyParts);
    }

    QTemporaryDir dir;
    QByteArray savedPath, savedRuntime;
};

TEST_F(WebPageLauncherTest, ATokenNeverBecomesAnArgumentButReachesTheBrowserThroughAPrivatePage)
{
    useOpener(true);
    const QUrl page(QStringLiteral("https://127.0.0.1/quarvel/desktop/Auto?token=s3cret%2Btoken&x=\"<b>\""));
    ASSERT_TRUE(WebPageLauncher::open(page));
    const QStringList arguments = openerArguments();
    ASSERT_EQ(arguments.size(), 1) << arguments.join(" | ").toStdString();
    EXPECT_FALSE(arguments.first().contains("s3cret")) << arguments.first().toStdString();
    const QUrl handed(arguments.first());
    ASSERT_TRUE(handed.isLocalFile()) << arguments.first().toStdString();

    QFile forward(handed.toLocalFile());
    ASSERT_TRUE(forward.open(QIODevice::ReadOnly));
    const QString text = QString::fromUtf8(forward.readAll());
    const QString address = page.toString(QUrl::FullyEncoded).toHtmlEscaped();
    EXPECT_TRUE(text.contains("url=" + address + "\"")) << text.toStdString();
    EXPECT_FALSE(text.contains("<b>")) << "the address stays an attribute: " << text.toStdString();
    struct stat st {};
    ASSERT_EQ(::stat(QFile::encodeName(handed.toLocalFile()).constData(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    EXPECT_EQ(st.st_uid, ::getuid());
}

TEST_F(WebPageLauncherTest, APlainPageGoesAsItIsAndNoBrowserIsReported)
{
    useOpener(true);
    ASSERT_TRUE(WebPageLauncher::open(QUrl(QStringLiteral("https://127.0.0.1/help/default.htm"))));
    EXPECT_EQ(openerArguments(), QStringList{"https://127.0.0.1/help/default.htm"});

    useOpener(false);
    EXPECT_FALSE(WebPageLauncher::open(QUrl(QStringLiteral("https://127.0.0.1/quarvel/desktop/Auto?token=t"))));
    EXPECT_FALSE(WebPageLauncher::open(QUrl(QStringLiteral("https://127.0.0.1/"))));
}

} // namespace
