// What the static murl's SQLite calls in place of dlopen(3) and its kin. SQLite can load
// extensions, so its Unix layer names them, but murl never asks it to; glibc's static dlopen
// would need the very glibc it was linked with installed at run time (and the linker warns of
// it). The build gives SQLite these names instead (murl.cmake), and each fails.
extern "C" {

void* murl_dlopen(const char* /*file*/, int /*mode*/) { return nullptr; }
void* murl_dlsym(void* /*handle*/, const char* /*name*/) { return nullptr; }
int murl_dlclose(void* /*handle*/) { return -1; }
char* murl_dlerror() {
  static char why[] = "murl loads no shared objects";
  return why;
}
}
