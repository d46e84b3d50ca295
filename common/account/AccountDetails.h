#pragma once

#include <QString>

// The account values that the signed-in record (User), an operation's copy of it (ClientUser) and
// an operation's details (QuarvelUserData) all carry. A plain value.
struct AccountDetails {
    QString userName;
    // Plain secrets: never logged, never put on a command line.
    QString password;
    // The transfer engine's whole port argument ("--port=" and the number), not a bare number.
    QString port;
    QString vornServerIP;
    QString webServerIP;
    QString privateKey;
    QString loggedUserName;
    QString loggedPassword;
    QString mpcName;
    // The password and the private key in the transfer engine's encoded form, in plain here;
    // setting files keep them scrambled.
    QString encodedPwd;
    QString encodedPrivKey;
    QString server1;
    QString accountPlanType;
    QString serverIP;
    bool isDefaultKey = false;
    bool isVornUser = false;
    bool isBusinessUser = false;
    bool isSubAccount = false;
};
