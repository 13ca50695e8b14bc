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

// Writes all of `bytes`, or as much as the reader takes before an error, then closes `fd`.
// Errors are dropped: the reader may well have gone away without reading, which is its right.
void write_all(FileDescriptor fd, std::string_view bytes);

// Reads until end of file. On a read error it gives nothing: a partial stream is not judged.
std::string read_all(const FileDescriptor& fd);

}  // namespace process
