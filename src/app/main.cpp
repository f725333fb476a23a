/*
 * Hands start-up to RunServer and returns its result as the exit status.
 */
#include "app/Startup.h"

int main(int argc, char** argv) {
    return sc::RunServer(argc, argv);
}
