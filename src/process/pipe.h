// Pipes between this process and a child: making one, and moving bytes through its ends.
#pragma once

#include <string>
#include <string_view>

#include "process/file_descriptor.h"
#include "support/result.h"

namespace process {

struct Pipe {
  FileDescriptor read_end;
  FileDescriptor write_end;
};

// Both ends are close-on-exec, so that no child started by another thread inherits them.
// The error is the system's reason, e.g. "pipe: Too many open files".
support::Result<Pipe> make_pipe();

// The pipe functions below serve one end of a child's pipe until its end of file, or until
// `finished` (the read end of a pipe whose write end the waiting thread closes once the child has
// ended) turns readable: a process the child left behind may hold the pipe open for as long as it
// lives, and the run must not wait for it. Both make `fd` non-blocking.

// Writes all of `bytes`, or as much as the reader takes before an error or before the child has
// ended, then closes `fd`. Errors are dropped: the reader may well have gone away without reading,
// which is its right.
void write_all(FileDescriptor fd, std::string_view bytes, const FileDescriptor& finished);

// Reads until end of file or, once the child has ended, until the pipe holds nothing more at that
// moment: bytes written after that are not seen. On a read error it gives nothing: a partial
// stream is not judged.
std::string read_all(const FileDescriptor& fd, const FileDescriptor& finished);

}  // namespace process
