// stdin_from FILE PROGRAM [ARGS...]: runs PROGRAM with FILE as its standard input, by exec, so
// that a benchmark can give a command its payload without a shell. Both the tool and its anchor
// are timed through it, so its own small cost falls on both sides.
#include <fcntl.h>
#include <unistd.h>

#include <cstdio>

int main(int argc, char** argv) {
  if (argc < 3) {
    std::fputs("usage: stdin_from FILE PROGRAM [ARGS...]\n", stderr);
    return 2;
  }
  const int fd = ::open(argv[1], O_RDONLY | O_CLOEXEC);
  if (fd < 0 || ::dup2(fd, STDIN_FILENO) < 0) {
    std::perror(argv[1]);
    return 2;
  }
  ::execv(argv[2], argv + 2);
  std::perror(argv[2]);
  return 127;
}
