#include "tests/engine/privileges/PrivilegeFixture.h"

#include <QtEndian>

using namespace privilegetest;

namespace {

QByteArray bigEndian(quint64 value, int bytes)
{
    QByteArray out(bytes, '\0');
    for (int i = bytes - 1; i >= 0; --i, value >>= 8)
        out[i] = char(value & 0xFF);
    return out;
}

// A binary list of one-element arrays, each holding the next, `levels` deep.
QByteArray deepBinary(int levels)
{
    QByteArray out("bplist00");
    QByteArray table;
    for (int i = 0; i <= levels; ++i) {
        table += bigEndian(quint64(out.size()), 4);
        out += i < levels ? QByteArray(1, char(0xA1)) + bigEndian(quint64(i + 1), 4) : QByteArray(1, char(0x09));
    }
    const quint64 tableOffset = quint64(out.size());
    return out + table + QByteArray(6, '\0') + char(4) + char(4) + bigEndian(quint64(levels) + 1, 8) +
           bigEndian(0, 8) + bigEndian(tableOffset, 8);
}

QByteArray xml(const QByteArray &body)
{
    return "<?xml version=\"1.0\"?>\n<plist version=\"1.0\">" + body + "</plist>\n";
}

} // namespace

// A's own sign-in details are A's to write: however deep or tricky, reading them refuses A's sign-in
// and the engine goes on serving everyone else.
TEST_F(PrivilegeTest, HostileSignInDetailsAreRefusedAndTheEngineStaysUp)
{
    constexpr int kLevels = 150000;
    struct Case {
        const char *what;
        QByteArray details;
    };
    const Case cases[] = {
        {"arrays whose attribute holds \"/>\"",
         xml(QByteArray("<array a=\"/>\">").repeated(kLevels) + QByteArray("</array>").repeated(kLevels))},
        {"dictionaries whose attribute holds \"/>\"",
         xml("<dict><key>Username</key>" + QByteArray("<dict b=\"/>\"><key>k</key>").repeated(kLevels) +
             QByteArray("</dict>").repeated(kLevels) + "</dict>")},
        {"plain arrays", xml(QByteArray("<array>").repeated(kLevels) + QByteArray("</array>").repeated(kLevels))},
        {"a keyed archive of nested objects",
         xml("<dict><key>$archiver</key><string>NSKeyedArchiver</string><key>$objects</key>" +
             QByteArray("<array a=\"/>\">").repeated(kLevels) + QByteArray("</array>").repeated(kLevels) +
             "</dict>")},
        {"binary arrays", deepBinary(kLevels)},
    };
    ASSERT_TRUE(connect(a));
    const QString details = a.accountFolderOfProfile() + "/LoginDetails.plist";
    ASSERT_TRUE(TestUsers::makeOwnedFolder(a.user, a.accountFolderOfProfile()));
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        ::unlink(QFile::encodeName(details).constData());
        ASSERT_TRUE(TestUsers::writeOwnedFile(a.user, details, c.details));
        const int refusals = daemonTrace().count(QStringLiteral("Refused AutoLogin for account \"%1\"").arg(a.account));
        a.app.send("AutoLogin", a.names());
        ASSERT_TRUE(pumpUntil([&] {
            return daemonTrace().count(QStringLiteral("Refused AutoLogin for account \"%1\"").arg(a.account)) >
                   refusals;
        }));
        EXPECT_FALSE(controller->profileAccounts().entryOf(a.profile()));
    }
    signInAndBind(b);
}
