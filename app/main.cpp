#include "Program.h"

int main(int argc, char** argv) {
    return RunTachyboard(argc, argv);
}
