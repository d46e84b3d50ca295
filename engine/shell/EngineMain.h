#pragma once

// Process entry of the engine: it serves the whole machine, so it only runs as root.
class EngineMain {
public:
    static int run(int argc, char *argv[]);
};
