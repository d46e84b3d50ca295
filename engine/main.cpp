#include "engine/shell/EngineMain.h"

int main(int argc, char *argv[])
{
    return EngineMain::run(argc, argv);
}
