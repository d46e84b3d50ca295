#pragma once

#include <QString>

// The computer line of the account list views (search, trash): "[My Quarvel: <name> ]" with the
// computer's name as the account knows it, else this machine's name.
namespace ComputerLine {
QString text();
}
