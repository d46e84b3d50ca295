#include "common/database/QBStatement.h"

QBStatement::QBStatement(sqlite3_stmt *statement) : mStatement(statement) {}

QBStatement::~QBStatement()
{
    close();
}

void QBStatement::close()
{
    if (mStatement) {
        sqlite3_finalize(mStatement);
        mStatement = nullptr;
    }
    mInUse = false;
}

void QBStatement::reset()
{
    if (mStatement)
        sqlite3_reset(mStatement);
    mInUse = false;
}

QString QBStatement::description() const
{
    return QStringLiteral("<QBStatement: 0x%1> %2 hit(s) for query %3")
        .arg(quintptr(this), 0, 16)
        .arg(mUseCount)
        .arg(mQuery);
}
