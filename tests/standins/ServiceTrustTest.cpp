// Where a running stand-in service leaves its certificate authority for the stand-in engines.
#include "standins/service/ServiceInfo.h"

#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <sys/stat.h>

namespace {

mode_t modeOf(const QString &path)
{
    struct stat st {};
    return ::stat(QFile::encodeName(path).constData(), &st) == 0 ? st.st_mode & 07777 : 0;
}

// The build's folder is open to every user like /tmp, so that the services of ordinary users leave
// their authority beside root's: a service must not narrow it. One it makes itself every user may
// read, and so may every user read the authority.
TEST(ServiceTrust, TheFolderIsOpenedUpNeverNarrowed)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString ca = dir.filePath("ca.pem");
    QFile file(ca);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write("-----BEGIN CERTIFICATE-----\n");
    file.close();
    struct Case {
        const char *what;
        mode_t before; // 0: the folder does not exist yet
        mode_t after;
    };
    const Case cases[] = {
        {"shared like /tmp", 01777, 01777},
        {"the owner's alone", 0700, 0755},
        {"made by the service", 0, 0755},
    };
    int n = 0;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        const QString trust = dir.filePath(QStringLiteral("trust%1").arg(++n));
        if (c.before != 0) {
            ASSERT_EQ(::mkdir(QFile::encodeName(trust).constData(), 0700), 0);
            ASSERT_EQ(::chmod(QFile::encodeName(trust).constData(), c.before), 0);
        }
        QString error;
        ASSERT_TRUE(ServiceInfo::registerTrust(trust, dir.filePath("store"), ca, &error)) << error.toStdString();
        EXPECT_EQ(modeOf(trust), c.after);
        EXPECT_EQ(modeOf(ServiceInfo::trustFileFor(trust, dir.filePath("store"))), 0644u);
    }
}

} // namespace
