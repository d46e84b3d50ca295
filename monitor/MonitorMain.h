#pragma once

// Process entry of the menu-bar monitor.
class MonitorMain {
public:
    static int run(int argc, char *argv[]);
};
