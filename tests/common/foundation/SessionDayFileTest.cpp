#include "common/foundation/SessionDayFile.h"
#include "common/foundation/LogParseOperation.h"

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

namespace {

QDomElement sessionRecord(QDomDocument &document, const QString &alert)
{
    QDomElement record = document.createElement(QStringLiteral("record"));
    for (const auto &[name, text] : {std::pair{"optype", QStringLiteral("1")}, std::pair{"alert", alert}}) {
        QDomElement field = document.createElement(QLatin1String(name));
        field.appendChild(document.createTextNode(text));
        record.appendChild(field);
    }
    return record;
}

// Appends one record to the file as the engine does and returns what was written.
QByteArray appended(const QString &path, const QString &alert)
{
    QByteArray written;
    EXPECT_TRUE(SessionDayFile::append(
        path, [&](QDomDocument &document) { return sessionRecord(document, alert); },
        [&](const QString &file, const QByteArray &bytes) {
            written = bytes;
            QFile out(file);
            return out.open(QIODevice::WriteOnly | QIODevice::Truncate) && out.write(bytes) == bytes.size();
        }));
    return written;
}

void plant(const QString &path, const QByteArray &bytes)
{
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    file.write(bytes);
}

} // namespace

// Whatever a day file holds that reads as one stays byte for byte: the file grows by the record
// alone (re-indenting nested elements once grew a 35 KB file to 10 MB), and what was there, an
// instruction Qt's writer would have spelt differently included, reads again afterwards.
TEST(SessionDayFile, AnAppendAddsTheRecordAloneAndKeepsWhatWasThere)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString path = dir.filePath(QStringLiteral("03-09-2026.xml"));
    // Nested 500 levels deep, ten times over: re-indented, each level would gain four blanks a line.
    const QByteArray chain = QByteArray("<a>").repeated(500) + QByteArray("</a>").repeated(500);
    struct Case {
        const char *what;
        QByteArray before;
        int records; // read from it before the append
    };
    const Case cases[] = {
        {"nested chains", "<records><record><optype>2</optype></record><x>" + chain.repeated(10) + "</x></records>", 1},
        {"an instruction without data", "<?xml version=\"1.0\"?>\n<?m~?><records><record><optype>3</optype></record>"
                                        "<?m~?></records>\n<?m~?>\n", 1},
        {"an empty top element", "<records/>", 0},
        {"comments and text in other scripts", "<records><!-- é --><record><alert>ä\xe2\x82\xac</alert></record></records>", 1},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        plant(path, c.before);
        ASSERT_EQ(LogParseOperation::parsedData(c.before).size(), c.records);
        const QByteArray after = appended(path, QStringLiteral("done"));
        QDomDocument alone;
        alone.appendChild(sessionRecord(alone, QStringLiteral("done")));
        const qsizetype recordSize = alone.toByteArray(4).size();
        EXPECT_LE(after.size(), c.before.size() + recordSize + qsizetype(sizeof("\n</records>")));
        // What was there is all still there: the record went in before the end tag.
        const qsizetype end = c.before.lastIndexOf("</records>") >= 0 ? c.before.lastIndexOf("</records>")
                                                                      : c.before.indexOf("/>");
        EXPECT_EQ(after.left(end), c.before.left(end));
        const QList<SessionLogRecord> read = LogParseOperation::parsedData(after);
        ASSERT_EQ(read.size(), c.records + 1) << after.right(300).constData();
        EXPECT_EQ(read.last().alert, QStringLiteral("done"));
        EXPECT_TRUE(SessionDayFile::unreadable(after).isEmpty());
    }
}

// A value holding characters XML cannot carry (a control character from a file name, half of a
// surrogate pair) once made the whole day unreadable: they are left out, and the day reads on.
TEST(SessionDayFile, WhatTheEngineWritesItReadsAgain)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString path = dir.filePath(QStringLiteral("03-09-2026.xml"));
    const QString values[] = {
        QStringLiteral("plain"),
        QStringLiteral("bell\x07 and escape\x1b"),
        QString(QChar(0xD800)) + QStringLiteral("lone half"),
        QStringLiteral("<markup> & ]]> \"quotes\""),
        QString(QChar(0xFFFF)) + QStringLiteral("non-character"),
        QStringLiteral("emoji \U0001F600 kept"),
    };
    for (const QString &value : values)
        appended(path, value);
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QList<SessionLogRecord> read = LogParseOperation::parsedData(file.readAll());
    ASSERT_EQ(read.size(), int(std::size(values)));
    EXPECT_EQ(read[1].alert, QStringLiteral("bell and escape"));
    EXPECT_EQ(read[2].alert, QStringLiteral("lone half"));
    EXPECT_EQ(read[3].alert, values[3]);
    EXPECT_EQ(read[4].alert, QStringLiteral("non-character"));
    EXPECT_EQ(read[5].alert, values[5]);
}

// Files a user can put where the engine reads her day: none of them is expanded or held beyond a
// few times its size, and the next record starts the day afresh, the file kept under another name.
TEST(SessionDayFile, ADayFileThatExpandsIsNotReadAndTheDayStartsAfresh)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString path = dir.filePath(QStringLiteral("03-09-2026.xml"));
    QByteArray laughs = "<!DOCTYPE records [<!ENTITY l0 \"0123456789\">";
    for (int level = 1; level < 8; ++level)
        laughs += "<!ENTITY l" + QByteArray::number(level) + " \"" +
                  QByteArray("&l" + QByteArray::number(level - 1) + ";").repeated(10) + "\">";
    laughs += "]><records><record><alert>" + QByteArray("&l7;").repeated(10) + "</alert></record></records>";
    // One empty record every nine bytes: each would hold some 300 bytes once read.
    const QByteArray empties = "<records>" + QByteArray("<record/>").repeated(1700000) + "</records>";
    for (const QByteArray &hostile : {laughs, empties}) {
        EXPECT_TRUE(LogParseOperation::parsedData(hostile).isEmpty());
        EXPECT_FALSE(SessionDayFile::unreadable(hostile).isEmpty());
        plant(path, hostile);
        const QByteArray after = appended(path, QStringLiteral("fresh"));
        EXPECT_LT(after.size(), 1024);
        EXPECT_EQ(LogParseOperation::parsedData(after).size(), 1);
        QFile kept(path + QStringLiteral(".unreadable"));
        ASSERT_TRUE(kept.open(QIODevice::ReadOnly));
        EXPECT_EQ(kept.readAll(), hostile);
        kept.remove();
    }
}
