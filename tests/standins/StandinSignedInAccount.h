#pragma once

#include "tests/standins/StandinHarness.h"

#include <QByteArray>
#include <QStringList>

#include <gtest/gtest.h>

// The service stand-in's account "alice" (password "pw") signed in as the process's shared user,
// and the engine runs the application's view tests fill its store with.
class StandinSignedInAccount {
public:
    explicit StandinSignedInAccount(StandinHarness &harness) : h(harness) {}

    // Starts the service, creates the account and signs the shared user in as a storage-service
    // account without deduplication.
    testing::AssertionResult signIn();
    // Removes the secrets the sign-in left.
    static void signOut();

    // Backs `names` up from the harness's "src" folder, each file holding `text` (its own name
    // when `text` is empty).
    testing::AssertionResult backup(const QStringList &names, const QByteArray &text = {});
    // Backs `names` up and deletes them, which leaves them in the account's trash.
    testing::AssertionResult trash(const QStringList &names);
    // The exit code of a put back of `path` straight through the engine (23: not in the trash).
    int putBackDirectly(const QString &path);

private:
    QStringList account() const;

    StandinHarness &h;
};
