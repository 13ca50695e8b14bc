// murl: `murl hook-idle` (the host's Stop hook) and `murl version-remind <semver>`.
#include "murl/app.h"

int main(int argc, char** argv) { return murl::run(argc, argv); }
