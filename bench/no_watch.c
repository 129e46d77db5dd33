/* Preloaded into the program to measure it as it was before the directory
 * watch: every inotify descriptor is refused, so the program logs that it
 * cannot watch its directory and serves it by the 2-second timer alone. */
#include <errno.h>

int inotify_init(void) {
  errno = ENOSYS;
  return -1;
}

int inotify_init1(int flags) {
  (void)flags;
  errno = ENOSYS;
  return -1;
}
