// tavolen-helper: the program the browser pane starts in Chromium's place.
// It dies with the thread that started it, then becomes Chromium (the
// "chromium" link beside it, resolved to its real path) with its arguments
// unchanged, so Chromium's exit status is its own. Without Chromium there
// is nothing to run: it aborts.

#include <errno.h>
#include <limits.h>
#include <signal.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/prctl.h>
#include <unistd.h>

namespace {

[[noreturn]] void fail() {
  fputs("failed to load the CEF framework in helper mode\n", stderr);
  abort();
}

}  // namespace

int main(int argc, char** argv) {
  (void)argc;
  // Chromium inherits this across exec: if the application dies, it does.
  prctl(PR_SET_PDEATHSIG, SIGKILL);

  char exe[PATH_MAX];
  const ssize_t length = readlink("/proc/self/exe", exe, sizeof exe - 1);
  if (length <= 0) {
    fprintf(stderr, "tavolen-helper: cannot resolve its own path: %s\n", strerror(errno));
    fail();
  }
  exe[length] = '\0';
  char* slash = strrchr(exe, '/');
  if (slash == nullptr) fail();
  slash[1] = '\0';
  char link[PATH_MAX];
  if (snprintf(link, sizeof link, "%schromium", exe) >= static_cast<int>(sizeof link)) fail();
  char chromium[PATH_MAX];
  if (realpath(link, chromium) == nullptr) {
    fprintf(stderr, "tavolen-helper: %s: %s\n", link, strerror(errno));
    fail();
  }

  // The program name becomes Chromium's path; every argument after it is
  // passed on byte for byte.
  argv[0] = chromium;
  execv(chromium, argv);
  fprintf(stderr, "tavolen-helper: exec %s: %s\n", chromium, strerror(errno));
  fail();
}
