#pragma once

#include <QString>

#include <functional>
#include <optional>

#include <sys/types.h>

// Ordinary accounts of this machine for tests that play one user against another, named with the
// suite's prefix "zptest-". They are made once (under a lock, since tests run side by side); the
// test command removes them at the end of its run unless ZP_KEEP_TEST_ACCOUNTS=1. A test that
// cannot have them skips with the reason.
struct TestUser {
    QString name;
    uid_t uid = 0;
    gid_t gid = 0;
};

class TestUsers {
public:
    // The two accounts "zptest-usera" and "zptest-userb"; nullopt with the reason when this process
    // is not root or the accounts cannot be made.
    static std::optional<TestUser> first(QString *why);
    static std::optional<TestUser> second(QString *why);
    // Both accounts; false with the reason when either cannot be had.
    static bool both(std::optional<TestUser> *first, std::optional<TestUser> *second, QString *why);

    // A user database for a test world, in passwd form, for the setting "UsersFilePath": the
    // running user with the home folder `home`, and root, nobody and the suite's two accounts when
    // the machine has them, each with a home below `homes`. No other account of the machine is in
    // it, so every home the code resolves lies in the test's folder.
    static QByteArray passwdFile(const QString &home, const QString &homes);
    // Adds the account to the user database the configuration names (a test world made before the
    // account was), when it is not there yet.
    static void addToConfiguredUsers(const TestUser &user);

    // Makes the folder and its missing parents; the last component belongs to the user (0700),
    // parents made here are root's 0711 so the user can pass through them.
    static bool makeOwnedFolder(const TestUser &user, const QString &folder);
    // Writes the file as root and gives it to the user with the mode.
    static bool writeOwnedFile(const TestUser &user, const QString &path, const QByteArray &bytes,
                               mode_t mode = 0600);
    // Lets every user pass through the folder and its parents up to "/" (adds o+x), as a home
    // below a test's temporary folder needs.
    static void allowTraversal(const QString &folder);

    // Runs the function in a forked child that has taken the user's ids (groups, gid, uid);
    // the child's exit status, or -1 when it could not run. The function must not use Qt's event
    // machinery: the child of a threaded process may only do plain system work.
    static int runAs(const TestUser &user, const std::function<int()> &work);

    // A TCP connection to 127.0.0.1:port made with the user's file-system id, so the engine's peer
    // lookup sees that user on the other end; -1 when it failed. The caller owns the descriptor
    // (QTcpSocket::setSocketDescriptor takes it).
    static int connectAs(const TestUser &user, quint16 port);
};
