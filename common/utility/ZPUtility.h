#pragma once

#include <QString>

// Process-wide helpers shared by the three applications.
class ZPUtility {
public:
    // Account kind of the signed-in account: 2 for a dedup account, 0 otherwise.
    static void setUserTypeWithDedupState(bool dedup);
    static int userType();
    static bool isDedupServer();
    static bool isDedupUser();
    static void setTabViewPlanType(int planType);
    static int getTabViewPlanType();

    // YES only when the "RetainDetailsFile" property list holds "ShouldRetainLogs" = "1";
    // read afresh on every call.
    static bool shouldRetainLogs();
};
