#pragma once

// Process entry of the windowed application; it refuses to run as root.
class AppMain {
public:
    static int run(int argc, char *argv[]);
};
