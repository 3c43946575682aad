// kpap-pager-sim: the simulated pager on a pseudo-terminal, for running and
// testing the programmer without hardware.
#include <fcntl.h>
#include <getopt.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "sim/paced_line.h"
#include "sim/pager.h"
#include "sim/pty_line.h"

namespace {

// The option names here repeat the table in parse_options, and the fault syntax repeats what
// parse_item in sim/pager.cpp accepts, so a change to either belongs here too. --help prints the
// text on standard output, usage_error on standard error.
const char* const usage_text =
    "Usage: kpap-pager-sim [OPTION]...\n"
    "Simulates a pager on a new pseudo-terminal, prints the terminal's path and\n"
    "serves it until SIGTERM or SIGINT. A program that closes the terminal can\n"
    "open it again; the pager keeps its state.\n"
    "\n"
    "  --link PATH     also make PATH a symbolic link to the terminal\n"
    "  --memory FILE   load the 128-byte option memory from FILE if it exists, and\n"
    "                  save it there after each bank written and each ESID made\n"
    "  --mode MODE     start in 'operation' (default) or 'service' mode\n"
    "  --pace          let each byte take its time on a 9600 bit/s line (1.04 ms)\n"
    "  --verbose       log every byte on the line on standard error\n"
    "  --fault SCRIPT  answer bytes wrongly, for tests; may be repeated. SCRIPT is a\n"
    "                  comma-separated list of:\n"
    "                    BYTE:ACTION[:WHEN]  BYTE in hex or '*' for any; ACTION nak,\n"
    "                                        silent or a hex byte to send instead;\n"
    "                                        WHEN N (N-th time), N+ (from the N-th\n"
    "                                        on), NxK (K times from the N-th on)\n"
    "                    delay=MS            every reply MS milliseconds late\n"
    "                    twice               every reply byte sent twice\n"
    "                    silent-bank=B.I     in a read of bank B, silence after I\n"
    "                                        data bytes (16: no ETB)\n"
    "                    corrupt=A           memory byte A read out inverted\n"
    "  --seed N        seed of the ESIDs the pager generates, and of those the\n"
    "                  pagers of --next-pager come with (the first one's too,\n"
    "                  unless --memory gives it)\n"
    "  --next-pager    play a bench: each time the pager returns to operation\n"
    "                  mode it is taken off the line and another takes its place,\n"
    "                  with the memory this one started with and an ESID of its\n"
    "                  own (simulators with seeds that differ below 900 never\n"
    "                  share one, for their first 10,000 pagers)\n"
    "  --gap MS        with --next-pager: the line stays silent MS milliseconds\n"
    "                  before the next pager is there (default 2000)\n"
    "  --help          show this help and exit\n"
    "  --version       show the version and exit\n"
    "\n"
    "Example: kpap-pager-sim --link /tmp/pager --fault 05:nak:1x2\n";

// Set by the handler and polled by the loop in main; volatile sig_atomic_t is a type the language
// lets a signal handler store to. The handler does nothing else, so the clean-up runs in main.
volatile sig_atomic_t stop_requested = 0;
void on_signal(int) { stop_requested = 1; }

// What parse_options found. link and memory are pointers into argv, which lasts for the whole run;
// the fault scripts are copied into strings.
struct Options {
  const char* link = nullptr;
  const char* memory = nullptr;
  bool service_mode = false;
  bool pace = false;
  bool verbose = false;
  std::vector<std::string> faults;
  // -1 stands for not given. whole_number lets nothing below 0 through, so 0 is a seed like the
  // others.
  long seed = -1;
  bool next_pager = false;
  long gap_ms = -1;  // -1: not given
};

constexpr long DEFAULT_GAP_MS = 2000;
constexpr uint32_t DEFAULT_SEED = 20240611u;  // the pager's own, without --seed

// A number of at least 0 in a whole option value; false otherwise.
bool whole_number(const char* text, long& value) {
  // strtol reports overflow through errno, which it does not clear itself, and end shows where the
  // number stopped: "2000" passes, "20ms" stops at the m and fails. value is overwritten even when
  // the result is false.
  char* end = nullptr;
  errno = 0;
  value = std::strtol(text, &end, 10);
  return *text != '\0' && *end == '\0' && value >= 0 && errno == 0;
}

// Returns the exit status for a bad command line, so that parse_options and main can return the
// call directly.
int usage_error(const char* what) {
  std::fprintf(stderr, "kpap-pager-sim: %s\n%s", what, usage_text);
  return 2;
}

// 0 on success, 2 (after the usage message) on a bad command line, -1 after --help.
int parse_options(int argc, char** argv, Options& o) {
  // The values start at 1 and stay well below the character codes ':' and '?', which getopt_long
  // returns for its errors.
  enum {
    OPT_LINK = 1,
    OPT_MEMORY,
    OPT_MODE,
    OPT_PACE,
    OPT_VERBOSE,
    OPT_FAULT,
    OPT_SEED,
    OPT_NEXT_PAGER,
    OPT_GAP,
    OPT_HELP,
    OPT_VERSION
  };
  static const option long_options[] = {
      {"link", required_argument, nullptr, OPT_LINK},   {"memory", required_argument, nullptr, OPT_MEMORY},
      {"mode", required_argument, nullptr, OPT_MODE},   {"pace", no_argument, nullptr, OPT_PACE},
      {"verbose", no_argument, nullptr, OPT_VERBOSE},   {"fault", required_argument, nullptr, OPT_FAULT},
      {"seed", required_argument, nullptr, OPT_SEED},   {"help", no_argument, nullptr, OPT_HELP},
      {"version", no_argument, nullptr, OPT_VERSION},   {"next-pager", no_argument, nullptr, OPT_NEXT_PAGER},
      {"gap", required_argument, nullptr, OPT_GAP},
      {nullptr, 0, nullptr, 0},
  };
  // Keeps getopt_long from printing messages of its own; usage_error words them instead.
  opterr = 0;
  int c;
  // There are no short options. The leading colon makes getopt_long return ':' for a missing
  // argument, apart from the '?' it returns for an option it does not know.
  while ((c = getopt_long(argc, argv, ":", long_options, nullptr)) != -1) {
    switch (c) {
      case OPT_LINK: o.link = optarg; break;
      case OPT_MEMORY: o.memory = optarg; break;
      case OPT_MODE:
        // Both modes assign the flag, so the last --mode on the command line wins.
        if (std::strcmp(optarg, "service") == 0)
          o.service_mode = true;
        else if (std::strcmp(optarg, "operation") == 0)
          o.service_mode = false;
        else
          return usage_error("--mode takes 'service' or 'operation'");
        break;
      case OPT_PACE: o.pace = true; break;
      case OPT_VERBOSE: o.verbose = true; break;
      case OPT_FAULT: o.faults.push_back(optarg); break;
      case OPT_SEED:
        if (!whole_number(optarg, o.seed)) return usage_error("--seed takes a number");
        break;
      case OPT_NEXT_PAGER: o.next_pager = true; break;
      case OPT_GAP:
        if (!whole_number(optarg, o.gap_ms)) return usage_error("--gap takes milliseconds");
        break;
      case OPT_HELP: std::fputs(usage_text, stdout); return -1;
      case OPT_VERSION: std::printf("kpap-pager-sim %s\n", KPAP_VERSION); return -1;
      case ':': return usage_error(("option '" + std::string(argv[optind - 1]) + "' needs an argument").c_str());
      default: {
        // optind has already moved past the option at fault. The name is cut at '=' so that
        // "--foo=3" is reported as "--foo"; an argument given to an option that takes none, as in
        // "--pace=1", ends here as well.
        std::string name = argv[optind - 1];
        return usage_error(("unknown option '" + name.substr(0, name.find('=')) + "'").c_str());
      }
    }
  }
  if (optind < argc) return usage_error("no arguments are taken besides the options");
  // Checked after the loop because the two options may come in either order.
  if (o.gap_ms >= 0 && !o.next_pager) return usage_error("--gap goes with --next-pager");
  return 0;
}

// Fills memory only from a file of exactly the right size; otherwise memory stays as it was. On
// false, errno tells main what to print.
bool load_memory(const char* path, uint8_t* memory) {
  FILE* f = std::fopen(path, "rb");
  if (f == nullptr) return errno == ENOENT;  // a new file: the pager as delivered
  // One byte more than the image, so that a longer file shows up as 129 bytes read and is refused
  // instead of being cut to 128.
  uint8_t buffer[SIM_MEMORY_BYTES + 1];
  size_t n = std::fread(buffer, 1, sizeof buffer, f);
  std::fclose(f);
  if (n != SIM_MEMORY_BYTES) {
    // Set after fclose, which may change errno; main turns EINVAL into its message about the image
    // size.
    errno = EINVAL;
    return false;
  }
  std::memcpy(memory, buffer, SIM_MEMORY_BYTES);
  return true;
}

// The memory file must be writable from the start: a simulator that found out
// at the first save would lose what was written. A save writes FILE.tmp and
// renames it over FILE, so both must be possible; nothing is changed here.
bool creatable(const std::string& path) {
  // O_EXCL makes the open fail when the path exists, so the unlink below can only remove the file
  // that this call made.
  int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
  if (fd < 0) return false;
  close(fd);
  unlink(path.c_str());
  return true;
}

// An existing file opens for writing; a missing one can be created.
bool writable(const std::string& path) {
  // Without O_CREAT and O_TRUNC the probe neither makes a file nor empties one.
  int fd = open(path.c_str(), O_WRONLY | O_CLOEXEC);
  if (fd < 0) return errno == ENOENT && creatable(path);
  close(fd);
  return true;
}

// The ".tmp" name has to match the one in save_memory, or the probe would test the wrong file.
// errno is left by the open that failed.
bool memory_writable(const char* path) { return writable(path) && writable(std::string(path) + ".tmp"); }

// Written beside the file and renamed over it, so that a crash leaves the old memory.
void save_memory(const char* path, const uint8_t* memory) {
  // In the same directory, hence on the same file system, where rename replaces the old file in
  // one step.
  std::string temporary = std::string(path) + ".tmp";
  FILE* f = std::fopen(temporary.c_str(), "wb");
  bool ok = f != nullptr && std::fwrite(memory, 1, SIM_MEMORY_BYTES, f) == SIM_MEMORY_BYTES;
  // Buffered data may reach the disk only at fclose, so a full disk can show up here first. The
  // file is closed even after a failed write, and a failed save is reported while the simulator
  // runs on.
  if (f != nullptr && std::fclose(f) != 0) ok = false;
  if (!ok || std::rename(temporary.c_str(), path) != 0)
    std::fprintf(stderr, "kpap-pager-sim: cannot save %s: %s\n", path, std::strerror(errno));
}

// --verbose: every byte on the line, at the time it reaches the pager or leaves it.
class ByteLog : public LineWatcher {
 public:
  void received(uint8_t byte, int64_t, int64_t arrived_ns) override { log(arrived_ns, "in ", byte); }
  void sent(uint8_t byte, int64_t written_ns) override { log(written_ns, "out", byte); }

 private:
  // Taken when main constructs the log, just before the serving loop, so the times printed count
  // from there.
  const int64_t start_ns_ = line_now_ns();
  void log(int64_t at_ns, const char* direction, uint8_t byte) {
    std::fprintf(stderr, "%10.3f ms  %s  %02X\n", static_cast<double>(at_ns - start_ns_) / 1e6, direction, byte);
  }
};

}  // namespace

int main(int argc, char** argv) {
  Options options;
  int parsed = parse_options(argc, argv, options);
  // A negative result means that --help or --version has done its work, which is success for the
  // shell.
  if (parsed < 0) return 0;
  if (parsed > 0) return parsed;

  static SimPager pager;
  // Has to come before the seed, the fault scripts and the memory file, since it overwrites all
  // three.
  sim_reset(pager, options.service_mode);
  if (options.seed >= 0) pager.esid_seed = static_cast<uint32_t>(options.seed);
  for (const std::string& script : options.faults) {
    std::string error;
    if (!sim_add_faults(pager, script, error)) return usage_error(error.c_str());
  }
  if (options.memory != nullptr && !memory_writable(options.memory)) {
    std::fprintf(stderr, "kpap-pager-sim: cannot write %s: %s\n", options.memory, std::strerror(errno));
    return 1;
  }
  if (options.memory != nullptr && !load_memory(options.memory, pager.memory)) {
    std::fprintf(stderr, "kpap-pager-sim: cannot load %s: %s\n", options.memory,
                 errno == EINVAL ? "not a 128-byte memory image" : std::strerror(errno));
    return 1;
  }

  PtyLine line;
  if (!pty_line_open(line)) {
    std::fprintf(stderr, "kpap-pager-sim: cannot create a pseudo-terminal: %s\n", std::strerror(errno));
    return 1;
  }
  const int master = line.master;
  const std::string& slave_path = line.path;

  if (options.link != nullptr) {
    struct stat st;
    // symlink does not replace an existing name, so a link left by an earlier run goes first.
    // lstat looks at the link itself, even if its terminal is gone; anything other than a link is
    // kept, and symlink then fails.
    if (lstat(options.link, &st) == 0 && S_ISLNK(st.st_mode)) unlink(options.link);
    if (symlink(slave_path.c_str(), options.link) != 0) {
      std::fprintf(stderr, "kpap-pager-sim: cannot link %s: %s\n", options.link, std::strerror(errno));
      return 1;
    }
  }

  // Installed before the path is printed: whoever reads the path can send SIGTERM at once and
  // still have the link removed at the end.
  struct sigaction action {};
  action.sa_handler = on_signal;
  sigemptyset(&action.sa_mask);
  sigaction(SIGTERM, &action, nullptr);
  sigaction(SIGINT, &action, nullptr);

  std::printf("%s\n", slave_path.c_str());
  // Into a pipe, standard output is fully buffered, and the path would otherwise stay in the
  // buffer while the loop runs.
  std::fflush(stdout);

  ByteLog log;
  PacedLine paced(pager, master, options.pace);
  if (options.verbose) paced.watcher = &log;
  // The pager's counters at the last save; they start at 0, as sim_reset leaves them.
  int stored = 0, generated = 0;
  // --next-pager: the memory every pager comes with, and the line's silence between two.
  uint8_t first_memory[SIM_MEMORY_BYTES];
  // Copied after the memory file is loaded and before any byte is served, so what a programmer
  // writes to one pager does not carry over to the next.
  std::memcpy(first_memory, pager.memory, SIM_MEMORY_BYTES);
  // Without --seed the default gives 511 modulo 900, so sim_next_pager_esid numbers the
  // replacements 6110001, 6110002 and so on.
  const long seed = options.seed >= 0 ? options.seed : static_cast<long>(DEFAULT_SEED);
  // The bench's first pager takes its ESID from --seed as the later ones do,
  // so that simulators of different seeds never start on one ESID; a memory
  // file's ESID is kept.
  if (options.next_pager && options.seed >= 0 && options.memory == nullptr) {
    // Number 0 is the first pager's; the replacements count from 1.
    sim_set_esid(pager, sim_next_pager_esid(seed, 0));
    std::memcpy(first_memory, pager.memory, SIM_MEMORY_BYTES);
  }
  const int64_t gap_ns = (options.gap_ms >= 0 ? options.gap_ms : DEFAULT_GAP_MS) * 1000000;
  // -1 is also what paced_wait takes for no time limit, so the variable is passed to it as it is.
  int64_t next_pager_ns = -1;  // while no pager is on the line: when the next one is
  int pagers_replaced = 0;
  bool was_in_service = pager.service_mode;

  while (!stop_requested) {
    paced_wait(paced, next_pager_ns);
    if (next_pager_ns >= 0) {
      // Nobody hears what comes meanwhile; the last pager's replies still go out.
      uint8_t dropped[256];
      // The master is non-blocking, so read ends the loop once nothing is waiting. These bytes
      // bypass sim_byte and are not counted by the fault rules.
      while (read(master, dropped, sizeof dropped) > 0) {
      }
      if (line_now_ns() >= next_pager_ns) {
        sim_replace(pager, first_memory, sim_next_pager_esid(seed, ++pagers_replaced));
        next_pager_ns = -1;
        was_in_service = false;
      }
      paced_send(paced);
      continue;
    }
    // The counters show a change even when a bank is rewritten with the same data. Saving comes
    // before paced_send, so the memory is on file before the acknowledgement of the write goes
    // out.
    if (paced_receive(paced) > 0 && options.memory != nullptr &&
        (pager.banks_stored != stored || pager.esids_generated != generated)) {
      save_memory(options.memory, pager.memory);
      stored = pager.banks_stored;
      generated = pager.esids_generated;
    }
    // Only the step from service to operation mode starts the gap; a pager that starts in
    // operation mode stays on the line until it has been in service. The reply to the byte that
    // ended service mode is queued by now and still goes out.
    if (options.next_pager && was_in_service && !pager.service_mode) next_pager_ns = line_now_ns() + gap_ns;
    was_in_service = pager.service_mode;
    paced_send(paced);
  }

  if (options.link != nullptr) unlink(options.link);
  return 0;
}
