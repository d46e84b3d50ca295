#include "monitor/MonitorMain.h"

int main(int argc, char *argv[])
{
    return MonitorMain::run(argc, argv);
}
