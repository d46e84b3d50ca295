#pragma once

#include "tests/support/QtPrinters.h"
#include "common/platform/MainBundle.h"

#include <QString>
#include <QTemporaryDir>
#include <QVariantMap>

// A private world for one test: a temporary folder, HOME inside it, and a copy of an
// application's bundle whose configuration table has every absolute path moved under the
// folder ("/var/log/Quarvel/x" becomes "<tmp>/root/var/log/Quarvel/x"; "~" paths follow HOME; its own "UsersFilePath").
class TestBundle {
public:
    explicit TestBundle(MainBundle::Application app = MainBundle::Application::Engine,
                        const QVariantMap &overrides = {});
    ~TestBundle();

    QString root() const;          // the temporary folder
    QString home() const;          // HOME for this test
    QString bundlePath() const;    // the relocated bundle
    QString relocated(const QString &absolutePath) const; // where a table path lands
    QVariantMap table() const;     // the relocated configuration table
    // The table's value for a key, "~" expanded; the folder it names is created.
    QString pathForKey(const QString &key) const;

    static QString sourceDir();    // the repository's top folder

private:
    QTemporaryDir mDir;
    QVariantMap mTable;
    QByteArray mOldHome;
    QByteArray mOldBundle;
};
