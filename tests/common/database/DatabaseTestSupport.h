#pragma once

#include "common/database/QBDatabase.h"

#include <QTemporaryDir>

#include <gtest/gtest.h>

// A temporary folder for database files of one test.
class DatabaseFolder : public ::testing::Test {
protected:
    QString file(const QString &name) const { return mDir.filePath(name); }
    QTemporaryDir mDir;
};
