// murl as a program: reads its command line and environment, runs the command, and gives the
// exit status. main() is only this; keeping it in the library lets other programs (a
// fault-injecting stand-in for the suite's self-checks) run murl exactly as it runs.
#pragma once

namespace murl {

int run(int argc, const char* const* argv);

}  // namespace murl
