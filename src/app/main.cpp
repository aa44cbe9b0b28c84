/*
 * Passes the command line to applicationMain and returns its result.
 */
#include "ApplicationMain.h"

int main(int argc, char** argv) { return Vantreo::applicationMain(argc, argv); }
