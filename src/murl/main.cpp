// murl: `murl hook-idle` (the host's Stop hook), `murl version-remind <semver>` and `murl status`.
#include "murl/app.h"

int main(int argc, char** argv) { return murl::run(argc, argv); }
