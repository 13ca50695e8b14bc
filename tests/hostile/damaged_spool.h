// A perch's spool damaged as a disk or a careless copy damages one.
#pragma once

#include <string_view>

#include "test_support/home_fixture.h"

namespace hostile {

// Makes murlery/<perch>/spool.db a database whose header is whole and whose first page is
// garbled: "database disk image is malformed" to every reader and writer.
void damage_spool(const test_support::Home& home, std::string_view perch);

}  // namespace hostile
