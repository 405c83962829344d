/*
 * Hands the process arguments to run_talven and returns its result as exit code.
 */
#include "ui/startup.h"

int main(int argc, char** argv) {
    return run_talven(argc, argv);
}
