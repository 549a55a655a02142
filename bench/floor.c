/* The floors the round trip is measured against: a program that does only
 * what a menu that comes back after an item must do, and nothing of a menu.
 * It draws a frame of the size of quiln's, and on Enter clears the screen,
 * runs `/bin/sh -c true` with the terminal in its normal mode and draws the
 * frame again.
 *
 *   floor resident   the item run from the drawing process (system(3)),
 *                    as a menu program that never leaves memory does;
 *   floor design     the same through quiln's design: two launch files
 *                    created exclusively and written before the screen is
 *                    cleared, the command run by a separate host process
 *                    that reads the batch file, and the state file read,
 *                    both files removed and the menu file read on the way
 *                    back.
 *
 * bench/peers.py --floors builds it with the system's C compiler. It is no
 * part of quiln: nothing here is checked, and errors are not looked at. */
#include <fcntl.h>
#include <spawn.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

extern char** environ;

static char frame[8192];
static int frame_length;

static void make_frame(void) {
  frame_length = sprintf(frame, "\x1b[H\x1b[2J");
  for (int row = 1; row <= 25; ++row) {
    frame_length += sprintf(frame + frame_length, "\x1b[%d;1H\x1b[44;37m", row);
    for (int col = 0; col < 78; ++col) {
      memcpy(frame + frame_length, "\xe2\x96\x92", 3); /* the shade, as quiln's desktop */
      frame_length += 3;
    }
  }
  for (int i = 1; i <= 10; ++i)
    frame_length += sprintf(frame + frame_length, "\x1b[%d;20HItem number %d", 6 + i, i);
}

static void run_true(void) {
  char* argv[] = {"sh", "-c", "true", NULL};
  pid_t pid;
  int status;
  if (posix_spawn(&pid, "/bin/sh", NULL, NULL, argv, environ) == 0) waitpid(pid, &status, 0);
}

static void write_file(const char* name, const char* bytes) {
  const int fd = open(name, O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
  write(fd, bytes, strlen(bytes));
  close(fd);
}

static void read_file(const char* name) {
  char buffer[4096];
  const int fd = open(name, O_RDONLY | O_CLOEXEC);
  read(fd, buffer, sizeof buffer);
  close(fd);
}

int main(int argc, char** argv) {
  const int design = argc > 1 && strcmp(argv[1], "design") == 0;
  struct termios normal, raw;
  tcgetattr(0, &normal);
  raw = normal;
  cfmakeraw(&raw);
  int to_host[2], to_shell[2];
  pipe(to_host);
  pipe(to_shell);
  if (design && fork() != 0) {
    /* The host: runs each batch it is told of, then lets the shell go on. */
    char c;
    while (read(to_host[0], &c, 1) == 1) {
      read_file("1.BAT");
      tcsetattr(0, TCSANOW, &normal);
      run_true();
      write(to_shell[1], &c, 1);
    }
    return 0;
  }
  tcsetattr(0, TCSANOW, &raw);
  make_frame();
  write(1, frame, (size_t)frame_length);
  char keys[64];
  for (;;) {
    const ssize_t n = read(0, keys, sizeof keys);
    if (n <= 0) break;
    if (memchr(keys, '\r', (size_t)n) == NULL) continue;
    if (design) {
      write_file("1.BAT", "true\r\n:\r\ncd /\r\nQUILN RESTART 1 /\x1a");
      write_file("1.DAT", " 1 \r\n 1 \r\nPEERS.MNU\r\n 4 \r\n439\r\n 1 \r\n 1 \r\n\x1a");
    }
    write(1, "\x1b[H\x1b[2J", 7);
    if (design) {
      char c = 'x';
      write(to_host[1], &c, 1);
      read(to_shell[0], &c, 1);
    } else {
      tcsetattr(0, TCSANOW, &normal);
      run_true();
    }
    tcsetattr(0, TCSANOW, &raw);
    if (design) {
      read_file("1.DAT");
      unlink("1.DAT");
      unlink("1.BAT");
      read_file("peers.mnu");
    }
    write(1, frame, (size_t)frame_length);
  }
  tcsetattr(0, TCSANOW, &normal);
  return 0;
}
