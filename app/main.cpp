/*
 * Hands the command line to runTachyboard and returns its result as exit status.
 */
#include "Program.h"

int main(int argc, char** argv) {
    return runTachyboard(argc, argv);
}
