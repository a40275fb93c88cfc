/*
 * Passes the arguments to the shared test runner and returns its result.
 */
#include "support/TestMain.h"

int main (int argc, char** argv) { return testmain::runAllTests (argc, argv); }
