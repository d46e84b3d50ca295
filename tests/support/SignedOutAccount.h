#pragma once

#include "tests/support/UserTestAccess.h"
#include "tests/support/ZPUtilityTestAccess.h"

#include "common/account/QVSupportFileManager.h"
#include "common/platform/ZPLocalizedString.h"

// The process-wide state of a signed-in account, put back as a program starts with nobody signed
// in when the scope begins and again when it ends: the account record, the account kind and its
// key swap, the catalogue's names and drives and the remote check lists. A test that signs in
// leaves nothing for the next test of the same program.
class SignedOutAccount {
public:
    SignedOutAccount() { reset(); }
    ~SignedOutAccount() { reset(); }
    SignedOutAccount(const SignedOutAccount &) = delete;
    SignedOutAccount &operator=(const SignedOutAccount &) = delete;

private:
    static void reset()
    {
        UserTestAccess::reset();
        ZPUtility::setUserTypeWithDedupState(false);
        ZPUtility::setTabViewPlanType(0);
        setZPLocalizedStringKeySwap({});
        QVSupportFileManager *catalogue = QVSupportFileManager::idFileManager();
        catalogue->setQuarvelUserName(QStringLiteral(""));
        catalogue->setDestinationDrive(QStringLiteral(""), nullptr);
        catalogue->setLocalRestoreDestinationDrive(QStringLiteral(""), nullptr);
        ZPUtilityTestAccess::dropCheckLists();
    }
};
