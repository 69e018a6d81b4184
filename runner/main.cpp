/*
 * Hands the command line to runVellicor and returns its exit code.
 */
#include "runner/vellicor_main.h"

int main(int argc, char** argv) { return vellicor::runVellicor(argc, argv); }
