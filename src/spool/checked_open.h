// Opening a file under the home, checked by its descriptor once it is open. A look at a name made
// before a wait is no check: meanwhile a FIFO, a link or someone else's file can take its place.
// Every file murl writes under the home, and every file SQLite opens for a spool, is opened here.
#pragma once

#include <sys/stat.h>

#include <string>

namespace murl {

// Opens `name` relative to the directory open as `directory` with `flags` (and `mode`, when they
// create), following no link and waiting for nothing (a FIFO opens at once or not at all), then
// checks by the descriptor that it is a regular file of one link that belongs to this user or to
// the directory's owner: another link writes wherever its other names are. Gives the descriptor,
// or -1 with errno set; a file that is opened but refused sets EACCES.
int open_checked(int directory, const char* name, int flags, mode_t mode = 0);

// Why open_checked would refuse the file `file` describes in the directory open as `directory`
// ("is no regular file", "has other links", "belongs to another user"); none when it would not.
const char* why_refused(int directory, const struct stat& file);

// Why the last open_checked on this thread failed, in words that follow the file's name: "is no
// regular file", "has other links", "belongs to another user", or the system's reason for
// `error` (the errno it left).
std::string why_not_opened(int error);

// Whether the last open_checked on this thread opened a file and refused it.
bool last_open_refused();

}  // namespace murl
