// kpap-bench: the real kpap on pseudo-terminals, timed and counted, printed
// as one table with the targets beside the figures.
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>

#include "bench/measure.h"
#include "bench/table.h"

namespace {

// Turns the command line into one BenchOptions, runs the chosen sections one after another and
// prints their rows at the end. Each section gets the same options, read-only, and leaves its
// results in the table that table_print writes once all have finished, so nothing of the table
// appears while they run. Options must be complete, with the program paths absolute, before the
// first section starts. The exit status tells only whether the arguments were understood.
constexpr char USAGE[] =
    "Usage: kpap-bench [--pace] [--quick] [--spin] [--kpap PATH] [--client PATH] [--trace FILE]\n"
    "Runs kpap on pseudo-terminals and prints its turnaround on the serial line,\n"
    "its idle cost, its drawing cost and its start-up time beside their targets.\n"
    "\n"
    "  --pace         also time F3 and F4 with each byte taking its 9600 bit/s line time\n"
    "  --quick        idle figures over 5 s instead of 30 s (one keep-alive period\n"
    "                 instead of two in service mode), fewer runs of the rest,\n"
    "                 a batch of 5 pagers instead of 50\n"
    "  --spin         read the serial line without sleeping between bytes: exact\n"
    "                 timestamps on a quiet machine, but on a busy one the spinning\n"
    "                 takes CPU time from the kernel's pseudo-terminal work\n"
    "  --kpap PATH    the kpap binary (default: the one built with the bench)\n"
    "  --client PATH  the minimal C client (default: the one built with the bench)\n"
    "  --sim PATH     kpap-pager-sim, for the programming bench (default: the one built)\n"
    "  --trace FILE   write every turnaround there, a line each: programmer,\n"
    "                 operation, run, index, pager byte, the answer, microseconds\n"
    "  --only LIST    only these sections, comma-separated: link, command_line,\n"
    "                 stations, service_log, links, idle, drawing, startup\n";

// Returns the status it is given so that main can leave with it at once: help asked for goes to
// stdout with 0, wrong arguments to stderr with 2.
int usage(FILE* out, int status) {
  std::fputs(USAGE, out);
  return status;
}

}  // namespace

int main(int argc, char** argv) {
  BenchOptions options;
  std::string only;  // ",NAME,NAME,": the sections asked for; empty: all
  options.kpap = KPAP_BINARY;
  options.client = MINIMAL_CLIENT_BINARY;
  options.sim = SIM_BINARY;
  for (int i = 1; i < argc; ++i) {
    std::string a = argv[i];
    if (a == "--pace") {
      options.pace = true;
    } else if (a == "--spin") {
      options.spin = true;
    } else if (a == "--quick") {
      // Lowers the defaults of BenchOptions. One keep-alive period still means 90 s of waiting in
      // service mode, against 180 s for the default two.
      options.idle_seconds = 5;
      options.syn_periods = 1;
      options.startup_runs = 5;
      options.link_runs = 3;
      options.paced_runs = 1;
      options.batch_pagers = 5;
    } else if (a == "--only" && i + 1 < argc) {
      // The commas at both ends make the later search match whole names: "--only link" becomes
      // ",link,", in which ",links," is not found. A second --only replaces the first.
      only = "," + std::string(argv[++i]) + ",";
    } else if ((a == "--kpap" || a == "--client" || a == "--sim" || a == "--trace") && i + 1 < argc) {
      (a == "--kpap" ? options.kpap : a == "--client" ? options.client : a == "--sim" ? options.sim : options.trace) =
          argv[++i];
    } else if (a == "--help") {
      return usage(stdout, 0);
    } else {
      // Also reached when an option that needs a value comes last, since the tests above require a
      // following argument.
      return usage(stderr, 2);
    }
  }

  // Each run starts in a directory of its own.
  options.kpap = std::filesystem::absolute(options.kpap).string();
  // A bare name such as "client" becomes a file in the current directory; PATH is not searched and
  // the file need not exist.
  options.client = std::filesystem::absolute(options.client).string();
  options.sim = std::filesystem::absolute(options.sim).string();

  std::printf("kpap-bench: %s\n", options.kpap.c_str());
  std::printf(
      "The pager on every serial line is the simulated pager, run in this process on the master of a\n"
      "pseudo-terminal whose slave kpap (or the minimal client) opens as COM1; the bench timestamps\n"
      "each byte just before it writes it there and each answer as it reads it back.\n");
  std::printf(
      "The yardstick of the link figures is the minimal C client (minimal_client.c) making the same\n"
      "exchanges with blocking reads and writes on the same kind of line.\n");
  std::printf("Idle figures take %d s (in service mode %d keep-alive periods of 90 s); drawing and start-up follow.\n\n",
              options.idle_seconds, options.syn_periods);
  // Stdout is buffered in full when it is a pipe or a file, so without this the heading could stay
  // unseen while the sections run.
  std::fflush(stdout);

  // Sections run in the order listed here, whatever order --only names them in.
  const struct {
    const char* name;
    void (*measure)(const BenchOptions&);
  } sections[] = {
      {"link", measure_link},       {"command_line", measure_command_line}, {"stations", measure_stations},
      {"service_log", measure_service_log}, {"links", measure_links}, {"idle", measure_idle},
      {"drawing", measure_drawing}, {"startup", measure_startup},
  };
  for (const auto& section : sections)
    if (only.empty() || only.find("," + std::string(section.name) + ",") != std::string::npos) section.measure(options);
  table_print(stdout);
  // Zero even when a row misses its target: a script has to read the verdicts from the table.
  return 0;
}
