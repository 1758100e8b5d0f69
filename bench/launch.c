/* Starts a program in a session of its own and reports its pid and its
 * resource use, measured by its own parent.
 *
 *   bench_launch REPORT_FD TTY DIR PROGRAM [ARG...]
 *
 * TTY is "tty" for the terminal the launcher has (it is the terminal's
 * session leader already, with the terminal as its standard input, output
 * and error), or "-" for none (a session of its own, standard input and
 * output /dev/null). The launcher writes "pid N\n" when the program has
 * started and "end STATUS MAXRSS_KB UTIME_US STIME_US\n" when it has ended,
 * STATUS being the wait status.
 *
 * Why a launcher: Linux counts the memory of the process that called exec in
 * the peak resident size of the new program, so a child of the (large)
 * measuring program would be charged the measurer's memory. This launcher is
 * linked statically and is tiny; the program is its child. */
#define _GNU_SOURCE
#include <errno.h>
#include <fcntl.h>
#include <signal.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

static void report(int fd, const char* text) {
  size_t size = strlen(text);
  while (size > 0) {
    ssize_t n = write(fd, text, size);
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
  if (argc < 5) {
    fprintf(stderr, "usage: bench_launch REPORT_FD TTY DIR PROGRAM [ARG...]\n");
    return 2;
  }
  int report_fd = atoi(argv[1]);
  const char* tty = argv[2];
  const char* dir = argv[3];

  if (strcmp(tty, "tty") != 0) {
    if (setsid() < 0) die("setsid");
    int fd = open("/dev/null", O_RDWR);
    if (fd < 0) die("open /dev/null");
    if (dup2(fd, 0) < 0 || dup2(fd, 1) < 0) die("dup2");
    if (fd > 2) close(fd);
  }
  if (chdir(dir) < 0) die("chdir");

  pid_t pid = fork();
  if (pid < 0) die("fork");
  if (pid == 0) {
    close(report_fd);
    execv(argv[4], argv + 4);
    die("execv");
  }
  char line[128];
  snprintf(line, sizeof line, "pid %d\n", (int)pid);
  report(report_fd, line);

  int status = 0;
  struct rusage usage;
  while (wait4(pid, &status, 0, &usage) < 0) {
    if (errno != EINTR) die("wait4");
  }
  snprintf(line, sizeof line, "end %d %ld %ld %ld\n", status, usage.ru_maxrss,
           (long)usage.ru_utime.tv_sec * 1000000L + usage.ru_utime.tv_usec,
           (long)usage.ru_stime.tv_sec * 1000000L + usage.ru_stime.tv_usec);
  report(report_fd, line);
  return 0;
}
