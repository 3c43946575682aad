/* The smallest program that makes the exchanges of a read (F3) or a write
 * with read-back (F4) with the pager: blocking reads and writes on a raw
 * 9600 8N1 line and nothing else. The bench's yardstick for turnaround.
 *
 *   minimal_client DEVICE read
 *   minimal_client DEVICE write HEX     HEX: banks 0 to 6, 224 hex digits
 *
 * Exit status 0 on success, 2 bad arguments, 3 line fault, 4 wrong reply,
 * 5 read-back differs. */
#include <fcntl.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <termios.h>
#include <unistd.h>

#include "bench/client_protocol.h"

enum { BANK_BYTES = 16, BANKS = 8, WRITTEN_BANKS = 7 };

static int line = -1;

static void put(unsigned char byte) {
  if (write(line, &byte, 1) != 1) exit(3);
}

static unsigned char get(void) {
  unsigned char byte;
  if (read(line, &byte, 1) != 1) exit(3);
  return byte;
}

static void expect(unsigned char wanted) {
  if (get() != wanted) exit(4);
}

static void contact(void) {
  put(CLIENT_SYN);
  expect(CLIENT_SYN);
  put(CLIENT_SYN);
  expect(CLIENT_SYN);
}

static void read_banks(unsigned char *image) {
  contact();
  for (int n = 0; n < BANKS; ++n) {
    put(CLIENT_BANK_COMMAND(CLIENT_BANK_READ, n));
    for (int i = 0; i < BANK_BYTES; ++i) {
      image[n * BANK_BYTES + i] = get();
      put(CLIENT_ACK);
    }
    expect(CLIENT_ETB);
  }
}

static void write_banks(const unsigned char *image) {
  contact();
  for (int n = 0; n < WRITTEN_BANKS; ++n) {
    put(CLIENT_BANK_COMMAND(CLIENT_BANK_WRITE, n));
    expect(CLIENT_ACK);
    for (int i = 0; i < BANK_BYTES; ++i) {
      put(image[n * BANK_BYTES + i]);
      expect(CLIENT_ACK);
    }
    put(CLIENT_ETB);
    expect(CLIENT_ACK);
  }
}

static int parse_hex(const char *text, unsigned char *out, int count) {
  if ((int)strlen(text) != 2 * count) return 0;
  for (int i = 0; i < count; ++i) {
    unsigned value;
    if (sscanf(text + 2 * i, "%2x", &value) != 1) return 0;
    out[i] = (unsigned char)value;
  }
  return 1;
}

static int open_line(const char *path) {
  int fd = open(path, O_RDWR | O_NOCTTY);
  if (fd < 0) return -1;
  struct termios t;
  if (tcgetattr(fd, &t) != 0) return -1;
  cfmakeraw(&t);
  t.c_cflag &= ~(tcflag_t)(CSIZE | PARENB | CSTOPB | CRTSCTS);
  t.c_cflag |= CS8 | CLOCAL | CREAD;
  t.c_iflag &= ~(tcflag_t)(IXON | IXOFF | IXANY);
  t.c_cc[VMIN] = 1;
  t.c_cc[VTIME] = 0;
  if (cfsetispeed(&t, B9600) != 0 || cfsetospeed(&t, B9600) != 0) return -1;
  if (tcsetattr(fd, TCSANOW, &t) != 0 || tcflush(fd, TCIOFLUSH) != 0) return -1;
  return fd;
}

int main(int argc, char **argv) {
  unsigned char image[BANKS * BANK_BYTES];
  unsigned char back[BANKS * BANK_BYTES];
  int writing = argc == 4 && strcmp(argv[2], "write") == 0;
  if (!writing && !(argc == 3 && strcmp(argv[2], "read") == 0)) {
    fputs("usage: minimal_client DEVICE read | minimal_client DEVICE write HEX\n", stderr);
    return 2;
  }
  if (writing && !parse_hex(argv[3], image, WRITTEN_BANKS * BANK_BYTES)) {
    fputs("minimal_client: HEX must be 224 hex digits\n", stderr);
    return 2;
  }
  line = open_line(argv[1]);
  if (line < 0) {
    perror(argv[1]);
    return 3;
  }
  if (writing) {
    write_banks(image);
    read_banks(back);
    if (memcmp(image, back, WRITTEN_BANKS * BANK_BYTES) != 0) return 5;
  } else {
    read_banks(image);
  }
  return 0;
}
