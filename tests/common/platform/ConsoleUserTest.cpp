#include "tests/support/QtPrinters.h"

#include "common/platform/ConsoleUser.h"

#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <cstring>
#include <pwd.h>
#include <unistd.h>
#include <utmpx.h>

namespace {

constexpr pid_t kGonePid = 999999999; // beyond any pid_max

struct Login {
    short type;
    const char *user;
    const char *line;
    const char *host;
    pid_t pid;
    long seconds;
};

QString writeRecords(const QTemporaryDir &dir, const QList<Login> &logins)
{
    const QString path = dir.filePath("records");
    QFile file(path);
    EXPECT_TRUE(file.open(QIODevice::WriteOnly));
    for (const Login &l : logins) {
        struct utmpx record {};
        record.ut_type = l.type;
        record.ut_pid = l.pid;
        strncpy(record.ut_user, l.user, sizeof record.ut_user);
        strncpy(record.ut_line, l.line, sizeof record.ut_line);
        strncpy(record.ut_host, l.host, sizeof record.ut_host);
        record.ut_tv.tv_sec = int32_t(l.seconds);
        file.write(reinterpret_cast<const char *>(&record), sizeof record);
    }
    return path;
}

} // namespace

TEST(ConsoleUser, ActiveConsoleLoginFromUtmp)
{
    QTemporaryDir dir;
    const pid_t self = getpid();
    const struct {
        QList<Login> logins;
        QString expected;
    } cases[] = {
        // A remote shell and a terminal window do not make a console user.
        {{{USER_PROCESS, "remote", "pts/0", "10.0.0.9", self, 10},
          {USER_PROCESS, "term", "pts/1", "", self, 20}},
         ""},
        {{{USER_PROCESS, "alice", "tty2", "", self, 10}}, "alice"},
        {{{USER_PROCESS, "alice", ":0", ":0", self, 10}}, "alice"},
        // The latest living console login wins; a record left by a dead session does not count.
        {{{USER_PROCESS, "alice", "tty2", "", self, 10},
          {USER_PROCESS, "bob", "tty3", "", self, 30},
          {USER_PROCESS, "ghost", "tty4", "", kGonePid, 40}},
         "bob"},
        {{{DEAD_PROCESS, "alice", "tty2", "", self, 50}, {LOGIN_PROCESS, "LOGIN", "tty1", "", self, 5}}, ""},
    };
    for (const auto &c : cases)
        EXPECT_EQ(ConsoleUser::activeConsoleUserFromUtmp(writeRecords(dir, c.logins)), c.expected);
    EXPECT_EQ(ConsoleUser::activeConsoleUserFromUtmp(dir.filePath("missing")), QString(""));
}

TEST(ConsoleUser, LastConsoleLoginFromWtmp)
{
    QTemporaryDir dir;
    const QString wtmp = writeRecords(dir, {
                                               {USER_PROCESS, "alice", "tty2", "", kGonePid, 10},
                                               {DEAD_PROCESS, "", "tty2", "", kGonePid, 20},
                                               {USER_PROCESS, "bob", ":1", ":1", kGonePid, 30},
                                               {USER_PROCESS, "carol", "pts/3", "host", kGonePid, 40},
                                           });
    EXPECT_EQ(ConsoleUser::lastConsoleUserFromWtmp(wtmp), QString("bob"));
    const QString none = ConsoleUser::lastConsoleUserFromWtmp(dir.filePath("missing"));
    EXPECT_TRUE(none.isEmpty() && !none.isNull());
}

TEST(ConsoleUser, EnvironmentOverride)
{
    qputenv(ConsoleUser::kOverrideVariable, "alice");
    EXPECT_EQ(ConsoleUser::currentConsoleUserName(), QString("alice"));
    qputenv(ConsoleUser::kOverrideVariable, "");
    EXPECT_TRUE(ConsoleUser::currentConsoleUserName().isNull());
    qunsetenv(ConsoleUser::kOverrideVariable);
}

// A program of the desktop session speaks for the user it runs as, whoever holds the seat; the
// override still answers for tests and for a session started on another's behalf.
TEST(ConsoleUser, TheSessionsUserIsTheUserTheProgramRunsAs)
{
    qunsetenv(ConsoleUser::kOverrideVariable);
    const passwd *me = ::getpwuid(::geteuid());
    ASSERT_NE(me, nullptr);
    EXPECT_EQ(ConsoleUser::sessionUserName(), QString::fromLocal8Bit(me->pw_name));
    qputenv(ConsoleUser::kOverrideVariable, "alice");
    EXPECT_EQ(ConsoleUser::sessionUserName(), QString("alice"));
    qputenv(ConsoleUser::kOverrideVariable, "");
    EXPECT_TRUE(ConsoleUser::sessionUserName().isEmpty());
    qunsetenv(ConsoleUser::kOverrideVariable);
}
