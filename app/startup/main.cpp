/*
 * Entry point: hands the arguments to radirivo::Main and returns its exit code.
 */
#include "startup/mdlMain.h"

int main(int argc, char **argv) {
    return radirivo::Main(argc, argv);
}
