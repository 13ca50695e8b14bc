// The main() of executables whose cases are registered with the macros of caserun/registry.h.
#include "caserun/registry.h"
#include "caserun/runner.h"

int main(int argc, char** argv) { return caserun::run(caserun::registered_cases(), argc, argv); }
