#include "foundation/SessionDayFile.h"

#include <QDomDocument>
#include <QFile>
#include <QTemporaryDir>

#include <chrono>
#include <fcntl.h>
#include <future>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

// A day file lies in the user's folder: whatever she puts at its name, the writer goes on at once
// with a new day and the records it adds. A FIFO there once held the engine's thread in open() for
// ever; a file grown far past any day the engine writes is not read whole.
TEST(SessionDayFile, WhatIsNoDayFileStartsANewDayWithoutWaiting)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString path = dir.filePath(QStringLiteral("2026-03-09.xml"));
    const QByteArray native = QFile::encodeName(path);
    const auto record = [](QDomDocument &document) {
        QDomElement element = document.createElement(QStringLiteral("record"));
        element.setAttribute(QStringLiteral("n"), QStringLiteral("1"));
        return element;
    };
    struct Case {
        const char *what;
        std::function<void()> plant;
    };
    const Case cases[] = {
        {"a FIFO", [&] { ASSERT_EQ(::mkfifo(native.constData(), 0600), 0); }},
        {"a folder", [&] { ASSERT_EQ(::mkdir(native.constData(), 0700), 0); }},
        {"a sparse file of 1 GiB", [&] {
             QFile file(path);
             ASSERT_TRUE(file.open(QIODevice::WriteOnly));
             file.write("<records>");
             ASSERT_TRUE(file.resize(qint64(1) << 30));
         }},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        c.plant();
        QByteArray written;
        auto appended = std::async(std::launch::async, [&] {
            return SessionDayFile::append(path, record, [&](const QString &, const QByteArray &bytes) {
                written = bytes;
                return true;
            });
        });
        if (appended.wait_for(std::chrono::seconds(30)) != std::future_status::ready) {
            // Let a reader stuck in open() go before the test fails.
            const int writer = ::open(native.constData(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
            if (writer >= 0)
                ::close(writer);
            appended.wait();
            ADD_FAILURE() << "the writer waited on what stands at the day file's name";
        } else {
            EXPECT_TRUE(appended.get());
        }
        EXPECT_TRUE(written.contains("<records>")) << written.constData();
        EXPECT_TRUE(written.contains("<record n=\"1\"/>")) << written.constData();
        EXPECT_LT(written.size(), 1024);
        ::rmdir(native.constData());
        ::unlink(native.constData());
    }
}
