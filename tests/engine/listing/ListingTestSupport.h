#pragma once

#include "tests/support/AccountInformation.h"
#include "tests/support/TestBundle.h"

#include "common/database/QBDatabase.h"
#include "common/database/QBResultSet.h"
#include "engine/foundation/UserDS.h"
#include "engine/listing/ListingParts.h"
#include "common/logging/ZPLoggerSupport.h"
#include "common/platform/PropertyList.h"
#include "common/platform/ZPLocalizedString.h"

#include <QDir>
#include <QFileInfo>
#include <QStringList>
#include <QVariantList>

#include <gtest/gtest.h>

// A private world with accounts whose type the registry reads from their user-information file.
class ListingFixture : public ::testing::Test {
protected:
    void SetUp() override
    {
        bundle.pathForKey(QStringLiteral("InteractiveTraceFilePath"));
        bundle.pathForKey(QStringLiteral("DaemonTraceFilePath"));
        setAccount(QStringLiteral("ann"), false);
        setAccount(QStringLiteral("dan"), true);
        installListingParts(*UserDS::userDsObject());
    }

    void setAccount(const QString &user, bool dedup)
    {
        ASSERT_TRUE(AccountInformation::write(
            user,
            QVariantMap{{QStringLiteral("dedup"), dedup ? QStringLiteral("on") : QStringLiteral("off")}}));
    }

    QString folder(const QString &name) const { return bundle.root() + QStringLiteral("/") + name; }

    // Rows of a keyed listing file, each as a map of its columns.
    static QVariantList rows(const QString &file, const QString &sql, const QVariantList &values = {})
    {
        QBDatabase db(file);
        QVariantList result;
        if (!db.open())
            return result;
        auto rs = db.executeQueryWithArgumentsInArray(sql, values);
        while (rs && rs->next()) {
            QVariantMap row;
            for (int i = 0; i < rs->columnCount(); ++i)
                row.insert(rs->columnNameForIndex(i),
                           rs->columnIndexIsNull(i) ? QVariant() : QVariant(rs->stringForColumnIndex(i)));
            result.append(row);
        }
        if (rs)
            rs->close();
        db.close();
        return result;
    }
    static QStringList column(const QString &file, const QString &sql, const QVariantList &values = {})
    {
        QStringList names;
        for (const QVariant &row : rows(file, sql, values))
            names.append(row.toMap().first().toString());
        return names;
    }

    // A 12-value listing record (13 with a checksum for dedup accounts).
    static QVariantList record(const QString &path, qint64 version = 2, qint64 size = 10,
                               const QString &date = QStringLiteral("01/02/2026 10:00:00"))
    {
        return {path,
                date,
                size,
                QStringLiteral("NA"),
                QStringLiteral("NA"),
                0,
                QStringLiteral("NA"),
                QStringLiteral("NA"),
                version,
                QStringLiteral("F1"),
                QStringLiteral("Mac"),
                QStringLiteral("enc") + path};
    }

    TestBundle bundle;
    // The accounts are signed in with the profile of the user running the test.
    AccountInformation::SignedIn signedIn;
};
