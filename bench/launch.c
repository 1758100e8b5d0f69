/* Starts a program as its child and reports its pid and its resource use,
 * measured by its own parent, through descriptor 3.
 *
 *   bench_launch PROGRAM [ARG...]
 *
 * The test toolkit starts the launcher with everything else in place (a
 * session of its own, the working directory, the standard descriptors), and
 * the program inherits it. The launcher writes "pid N\n" when the program has
 * started and "end STATUS MAXRSS_KB UTIME_US STIME_US\n" when it has ended,
 * STATUS being the wait status.
 *
 * Why a launcher: Linux counts the memory of the process that called exec in
 * the peak resident size of the new program, so a child of the (large)
 * measuring program would be charged the measurer's memory. This launcher is
 * linked statically and is tiny; the program is its child. */
#define _GNU_SOURCE
#include <errno.h>
#include <stdio.h>
#include <string.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

enum { report_fd = 3 };

static void report(const char* text) {
  size_t size = strlen(text);
  while (size > 0) {
    ssize_t n = write(report_fd, text, size);
    if (n <= 0) return;
    text += n;
    size -= (size_t)n;
  }
}

static void die(const char* what) {
  perror(what);
  _exit(127);
}

int main(int argc, char** argv) {
  if (argc < 2) {
    fprintf(stderr, "usage: bench_launch PROGRAM [ARG...]\n");
    return 2;
  }
  pid_t pid = fork();
  if (pid < 0) die("fork");
  if (pid == 0) {
    close(report_fd);
    execv(argv[1], argv + 1);
    die("execv");
  }
  char line[128];
  snprintf(line, sizeof line, "pid %d\n", (int)pid);
  report(line);

  int status = 0;
  struct rusage usage;
  while (wait4(pid, &status, 0, &usage) < 0) {
    if (errno != EINTR) die("wait4");
  }
  snprintf(line, sizeof line, "end %d %ld %ld %ld\n", status, usage.ru_maxrss,
           (long)usage.ru_utime.tv_sec * 1000000L + usage.ru_utime.tv_usec,
           (long)usage.ru_stime.tv_sec * 1000000L + usage.ru_stime.tv_usec);
  report(line);
  return 0;
}
