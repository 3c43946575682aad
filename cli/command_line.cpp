/*
 * Turns the words from the command on into a CommandLine, or into one message about what is wrong,
 * and holds the help texts. One table ties each command's word to the options it permits, its
 * operand limits and its help; a second maps each option word to its bit and says whether it takes
 * a value. The parser finds the command's row first, checks and stores each word in turn, and only
 * after the last word applies the operand count and the rules that span several words. Help is
 * stored with names in braces, which are filled in when the text is asked for.
 */
#include "cli/command_line.h"

#include <cstring>
#include <string>

#include "platform/help_text.h"
#include "platform/platform.h"

namespace {

// What each command takes. Options not listed for a command are refused.
enum Option : unsigned {
  // Each option is a single bit, so a command's set is an OR of them and the parser's test is one
  // AND. A new option needs a free bit, a row in option_names, a case in the parser's switch and a
  // place in the mask of each command that takes it.
  PORT = 1u << 0,
  OUTPUT = 1u << 1,
  JSON = 1u << 2,
  SERVICE = 1u << 3,
  SET = 1u << 4,
  ALL = 1u << 5,
  ESID = 1u << 6,
  TEMPLATE = 1u << 7,
  RESUME = 1u << 8,
  CONTACT_TIMEOUT = 1u << 9,
  DRY_RUN = 1u << 10,
  ALLOW_DUPLICATES = 1u << 11,
  AUTO = 1u << 12,
  ANY_PAGER = 1u << 13,
  LOG = 1u << 14,  // --log and --no-log
  AGAIN = 1u << 15,
  PLAN_NAME = 1u << 16,
  SINCE = 1u << 17,
};

// The bounds of --contact-timeout, in whole seconds.
constexpr int CONTACT_TIMEOUT_MIN = 1;
// contact_seconds admits three digits at most, so a bound above 999 would need that test changed
// too.
constexpr int CONTACT_TIMEOUT_MAX = 300;

// All that parsing and help need to know of one command. The texts are string literals, so
// pointers to them hold for the whole run.
struct CommandInfo {
  const char* name;
  Command command;
  // An OR of Option bits. It is 0 for help, which leaves that command only --help and -h, since
  // the parser answers those before it looks at the mask.
  unsigned options;
  // Compared with the operands once all words are read. For set the FIELD=VALUE words still count
  // as operands then, hence its 2: the file and at least one assignment.
  int min_operands;
  int max_operands;  // -1: any number
  // Ends the message "'write' needs a settings file". It shows only when operands are too few, so
  // commands with a minimum of 0 leave it empty.
  const char* operands;  // what the operands are, for a message
  // Raw text that may still hold names in braces; command_help replaces them before anyone sees
  // it.
  const char* help;
};

// These shared paragraphs are macros and not constants because the compiler joins string literals
// only where they stand side by side in the source.
#define EXIT_STATUS_PAGER \
  "Exit status: 0 done, 1 the operation failed (its result code and text on\n" \
  "standard error, in --json and in the service log), 2 bad usage, 130 ended\n" \
  "by Ctrl-C.\n"

// The system's own examples of a port go where {ports} stands.
#define PORT_OPTION \
  "  -p, --port PORT  COM1 (default), COM2 or {ports}; COM1 and COM2 are KPAP_COM1 and KPAP_COM2\n"

// The 1 and 300 are typed out here and do not follow CONTACT_TIMEOUT_MIN and CONTACT_TIMEOUT_MAX;
// a change to the bounds has to be made in both places.
#define CONTACT_OPTION \
  "  --contact-timeout SECONDS  give up the contact with the pager after\n" \
  "                   SECONDS (1 to 300; without it 30 tries of 10 s)\n"

// For log and status, which read a log. It leaves out --no-log, which the parser refuses for these
// two.
#define LOG_SOURCE_OPTION "  --log URI|PATH   the service log to read, over KPAP_LOG\n"

#define LOG_OPTION \
  "  --log URI|PATH   the service log: a file, or a database as\n" \
  "                   postgresql://USER@HOST/DB, over KPAP_LOG\n" \
  "  --no-log         keep no service log\n"

#define JSON_RESULT_OPTION \
  "  --json           print one JSON object, with \"result\": {\"code\", \"text\"}\n"

#define SERVICE_OPTION \
  "  --service        service mode on before, and off after, in this one run\n" \
  "                   (between separate commands nothing keeps the pager in\n" \
  "                   service mode: it falls back to operation mode after its\n" \
  "                   own time-out)\n"

// Searched by word from the top, so the order of the rows carries no meaning. A row's mask and its
// help text are independent: an option added to the mask is accepted at once but stays undescribed
// until the text names it too. The row for set lacks the SET bit because its assignments come as
// operands.
const CommandInfo commands[] = {
    {"read", Command::read, PORT | OUTPUT | JSON | SERVICE | CONTACT_TIMEOUT | LOG, 0, 0, "",
     "Usage: kpap read [-p PORT] [-o FILE] [--json] [--service]\n"
     "                 [--contact-timeout SECONDS] [--log URI|PATH | --no-log]\n"
     "\n"
     "Reads all eight banks of the pager, which must be in service mode (as F3),\n"
     "onto the start-up settings, and prints the settings as `kpap show` does, or\n"
     "saves them as a settings file.\n"
     "\n" PORT_OPTION
     "  -o, --output FILE  save the settings to FILE instead of printing them\n"
     "  --json           print one JSON object\n" SERVICE_OPTION CONTACT_OPTION LOG_OPTION "\n" EXIT_STATUS_PAGER},
    {"service", Command::service, PORT | JSON | CONTACT_TIMEOUT | LOG, 1, 1, "on or off",
     "Usage: kpap service on|off [-p PORT] [--json] [--contact-timeout SECONDS]\n"
     "                           [--log URI|PATH | --no-log]\n"
     "\n"
     "on: puts the pager into service mode and reads its settings (as F5).\n"
     "off: returns the pager to operation mode (as F6).\n"
     "\n" PORT_OPTION JSON_RESULT_OPTION CONTACT_OPTION LOG_OPTION "\n" EXIT_STATUS_PAGER},
    {"write", Command::write, PORT | SET | SERVICE | JSON | CONTACT_TIMEOUT | LOG, 1, 1, "a settings file",
     "Usage: kpap write FILE [-p PORT] [--set FIELD=VALUE]... [--service] [--json]\n"
     "                  [--contact-timeout SECONDS] [--log URI|PATH | --no-log]\n"
     "\n"
     "Writes the settings of FILE to the pager (as F4): the frames of all\n"
     "addresses must be the same; banks 0 to 6 are written and all eight read\n"
     "back and compared. The pager's new ESID is printed.\n"
     "\n" PORT_OPTION
     "  --set FIELD=VALUE  change a field of FILE's settings first, as `kpap set`\n"
     "                   does (FILE itself is not changed)\n" SERVICE_OPTION
     "  --json           print one JSON object: the result and the ESID\n" CONTACT_OPTION LOG_OPTION "\n"
         EXIT_STATUS_PAGER},
    {"esid", Command::esid, PORT | SERVICE | JSON | CONTACT_TIMEOUT | LOG, 0, 0, "",
     "Usage: kpap esid [-p PORT] [--json] [--service] [--contact-timeout SECONDS]\n"
     "                 [--log URI|PATH | --no-log]\n"
     "\n"
     "Has the pager, in service mode, generate a new Electronic Security ID, reads\n"
     "it back from bank 7 and prints it.\n"
     "\n" PORT_OPTION "  --json           print one JSON object\n" SERVICE_OPTION CONTACT_OPTION LOG_OPTION "\n"
         EXIT_STATUS_PAGER},
    {"show", Command::show, JSON | ALL, 1, 1, "a settings file",
     "Usage: kpap show FILE [--json] [--all]\n"
     "\n"
     "Prints the settings of a settings file: each field the screens show, with\n"
     "its label, its value as the screens show it and its field name.\n"
     "\n"
     "  --json           print one JSON object (names as the characters the\n"
     "                   screens show, one per byte; choices as index and text)\n"
     "  --all            add every field of the record by name, for diagnosis\n"
     "\n"
     "Exit status: 0 shown, 1 the file cannot be read, 2 bad usage.\n"},
    {"set", Command::set, OUTPUT, 2, -1, "a settings file and FIELD=VALUE",
     "Usage: kpap set FILE FIELD=VALUE... [-o OUT]\n"
     "\n"
     "Changes fields of a settings file as the editors of the screens would, and\n"
     "saves it (to OUT if given). Capcodes 8 to 2,097,151 (setting capcode_c also\n"
     "sets the hidden fourth address); security_command 01 to 7E in hexadecimal;\n"
     "a choice by its number or its text (case and trailing blanks ignored), only\n"
     "those Space steps through; data_rate 512 or 1200 bps, not while the pager\n"
     "fixes it; names of at most 16 characters 32 to 126, padded with blanks.\n"
     "`kpap --list-fields` prints the field names.\n"
     "\n"
     "  -o, --output OUT  save to OUT and leave FILE as it is\n"
     "\n"
     "A refused value names the field, the value and the rule, and no file is\n"
     "changed. Exit status: 0 saved, 1 a file cannot be read or saved, 2 bad\n"
     "usage or a refused value.\n"},
    {"diff", Command::diff, PORT | ESID | JSON | SERVICE | CONTACT_TIMEOUT | LOG, 2, 2, "two settings files or 'pager'",
     "Usage: kpap diff A B [-p PORT] [--esid] [--json] [--service]\n"
     "                     [--contact-timeout SECONDS] [--log URI|PATH | --no-log]\n"
     "\n"
     "Lists the fields `kpap show` prints that differ between A and B, each a\n"
     "settings file or the word `pager` (read from PORT; it must be in service\n"
     "mode).\n"
     "\n" PORT_OPTION
     "  --esid           compare the ESIDs too\n"
     "  --json           print one JSON object: the result and the differences\n"
     "                   (each field with both values)\n" SERVICE_OPTION CONTACT_OPTION LOG_OPTION
     "\n"
     "Exit status: 0 the same, 1 different, 2 trouble (a file or the pager could\n"
     "not be read, bad usage).\n"},
    {"batch", Command::batch,
     PORT | TEMPLATE | RESUME | AGAIN | JSON | DRY_RUN | ALLOW_DUPLICATES | CONTACT_TIMEOUT | AUTO | ANY_PAGER | LOG, 1, 1,
     "a plan file",
     "Usage: kpap batch PLAN.csv [-p PORT]... [--auto [--any-pager]] [--template FILE]\n"
     "                  [--resume | --again] [--dry-run] [--json]\n"
     "                  [--allow-duplicate-capcodes] [--contact-timeout SECONDS]\n"
     "                  [--log URI|PATH | --no-log]\n"
     "\n"
     "Programs one pager for each row of PLAN.csv, a CSV file whose header row\n"
     "names fields (typically capcode_a,capcode_b,capcode_c,user_name). The whole\n"
     "plan is checked first, with the template applied: every value, the frames\n"
     "of the capcodes as the write demands them, one row per capcode A. For each\n"
     "row it asks on standard error to connect the pager and reads the answer from\n"
     "standard input (Enter goes on, s skips the row, q stops; on a terminal what\n"
     "was typed before the question is dropped); then it puts the pager into\n"
     "service mode, reads it, applies the template and the row as `kpap set`\n"
     "would, writes and verifies, and returns the pager to operation mode. A pager\n"
     "this run programmed already, or one holding a row the log has as done, is\n"
     "refused. A failure shows its message and asks: r retries, s skips, q stops.\n"
     "Stopping returns a pager in service mode to operation mode. Each row ends\n"
     "with a line on standard error and the run with a summary; every row's\n"
     "outcome goes to the service log, which a batch needs (--no-log turns it off).\n"
     "\n"
     "Each -p is a station of a bench: its rows are handed out in plan order to\n"
     "whichever station is ready first, and a row that fails goes back once to be\n"
     "tried on another pager. With several stations the prompts name the station:\n"
     "type its number when its pager is connected, and `2 r` or `2 s` at its\n"
     "failure; q stops every station.\n"
     "\n" PORT_OPTION "{stations}"
     "  --auto           no questions: each idle station probes its line twice a\n"
     "                   second, programs the next row on a pager that starts to\n"
     "                   answer and waits for it to be unplugged; q on a terminal\n"
     "                   stops. Only blank pagers are written (capcode A as the\n"
     "                   template's, or the defaults'); others are named and left\n"
     "  --any-pager      with --auto, write any pager that answers\n"
     "  --template FILE  start every pager from the settings of FILE, as F1 would\n"
     "  --resume         pass over the rows of this plan the service log holds as\n"
     "                   done (matched by their values, not their numbers)\n"
     "  --again          program the rows the log holds as done again, on new pagers\n"
     "                   (without --resume or --again a plan with done rows is\n"
     "                   refused); also runs when the log cannot be read\n"
     "  --dry-run        check the plan, touch no port, and print for each row the\n"
     "                   fields it sets that differ from the template\n"
     "  --json           one JSON object per line on standard output: \"type\"\n"
     "                   \"row\" as each row ends, \"summary\" at the end\n"
     "  --allow-duplicate-capcodes  let two rows have the same capcode A\n" CONTACT_OPTION LOG_OPTION
     "\n"
     "Exit status: 0 every row done, 1 a row failed or was skipped, the run was\n"
     "stopped or the service log cannot be written, 2 bad usage (the plan\n"
     "refused), 130 ended by Ctrl-C.\n"},
    {"log", Command::log, PLAN_NAME | SINCE | LOG, 1, 2, "export, import FILE.csv or push",
     "Usage: kpap log export [--plan NAME] [--since TIME] [--log URI|PATH]\n"
     "       kpap log import FILE.csv [--log URI]\n"
     "       kpap log push [--log URI]\n"
     "\n"
     "export: prints the service log as CSV with the file's columns, from the file\n"
     "or from the database alike. import: loads a file log into the database log\n"
     "(a line imported before is not stored again; a line cut short is passed over\n"
     "with its number). push: sends the lines that wait in the local spool, kept\n"
     "there while the database could not be reached.\n"
     "\n"
     "  --plan NAME      only the lines of plan NAME (its file name, in any case)\n"
     "  --since TIME     only the lines from TIME on (ISO 8601 with its offset, as\n"
     "                   2027-01-05T08:00:00+01:00, or Z)\n" LOG_SOURCE_OPTION
     "\n"
     "Exit status: 0 done, 1 the log could not be read or written, 2 bad usage.\n"},
    {"status", Command::status, JSON | LOG, 1, 1, "a plan file",
     "Usage: kpap status PLAN.csv [--json] [--log URI|PATH]\n"
     "\n"
     "What the service log says of a plan's run, from the file or the database:\n"
     "rows done, failed and left, per host and station, the live claims with\n"
     "their age, and the last ten failures. `watch -n 2 kpap status PLAN.csv`\n"
     "keeps it on a screen.\n"
     "\n"
     "  --json           print one JSON object\n" LOG_SOURCE_OPTION
     "\n"
     "Exit status: 0 shown, 1 the log never saw the plan or cannot be read, 2 bad\n"
     "usage.\n"},
    {"help", Command::help, 0, 0, 1, "",
     "Usage: kpap help [COMMAND]\n"
     "\n"
     "Shows how to use COMMAND, or kpap as a whole.\n"},
};

// The system's own words and paragraphs go where the names in braces stand.
const char USAGE[] =
    "Usage: kpap [--com1 DEVICE] [--com2 DEVICE] [--ascii]\n"
    "       kpap [--com1 DEVICE] [--com2 DEVICE] COMMAND [ARGUMENT]... [OPTION]...\n"
    "       kpap --list-ports | --list-fields | --help | --version\n"
    "\n"
    "Kestrelwave Pager Address Programmer: puts a Kestrelwave pager on a serial\n"
    "port into service mode, reads, edits and writes back its settings, and saves\n"
    "and loads settings files. Without a command it runs the settings screens in\n"
    "a {display} of at least 80 x 25; a command needs none.\n"
    "\n"
    "Commands (kpap help COMMAND tells more):\n"
    "  read            read the pager's settings, print or save them\n"
    "  service on|off  put the pager into service mode and read it / back to\n"
    "                  operation mode\n"
    "  write FILE      write a settings file to the pager and verify it\n"
    "  esid            have the pager generate a new ESID and print it\n"
    "  show FILE       print a settings file's fields\n"
    "  set FILE F=V... change fields of a settings file\n"
    "  diff A B        the fields that differ between files or the pager\n"
    "  batch PLAN.csv  program a fleet of pagers, one row each\n"
    "  log export|import FILE|push  the service log as CSV, loaded into the\n"
    "                  database, or its spool sent\n"
    "  status PLAN.csv a plan's run as the service log has it\n"
    "  help [COMMAND]  this help, or a command's\n"
    "Between two commands nothing keeps the pager in service mode, and it falls\n"
    "back to operation mode after its own time-out: --service wraps read, write\n"
    "or esid in service mode on and off in the one run.\n"
    "\n"
    "Options:\n"
    "  --com1 DEVICE   the device of COM1, over KPAP_COM1\n"
    "  --com2 DEVICE   the device of COM2, over KPAP_COM2\n"
    "  --ascii         draw the screens in plain ASCII (also KPAP_ASCII=1), for\n"
    "                  a font that lacks the box and arrow glyphs or draws them\n"
    "                  two cells wide\n"
    "  --list-ports    list the serial devices present and whether kpap can use\n"
    "                  them, without opening any\n"
    "  --list-fields   the field names that show, set and batch plans use\n"
    "  -h, --help      show this help\n"
    "  -V, --version   show the version\n"
    "\n"
    "Exit status: 0 success, 1 the operation failed, 2 bad usage, 130 ended by\n"
    "Ctrl-C; diff: 0 the same, 1 different, 2 trouble.\n"
    "\n"
    "{devices}"
    "\n"
    "{log}"
    "\n"
    "Keys on the settings screens:\n"
    "  Up, Down      previous, next field       PgUp, PgDn   other page\n"
    "  F1            load settings from a file  F2           save settings to a file\n"
    "  F3            read the pager             F4           write the pager\n"
    "  F5            service mode, then read    F6           back to operation mode\n"
    "  F7            switch COM1 / COM2         F8           default settings\n"
    "  keypad 1 2 3  capcode A +1, -1, +8       keypad 4 5 6 capcode B +1, -1, +8\n"
    "  Ctrl-B        break off a wait for the pager\n"
    "  Ctrl-L        repaint the screen (the {display}'s key, not the PC's)\n"
    "  Esc           quit\n"
    "\n"
    "On a field: type digits or a name and confirm with Enter (Esc abandons the\n"
    "entry); Space steps a choice to its next value.\n"
    "\n"
    "{display notes}";

// Matches the whole word, case included: "read" is found, "Read" and "rea" are not. The result
// points into the static table, so the caller may keep it and must not free it; nullptr means no
// such command.
const CommandInfo* info_of(const std::string& word) {
  for (const CommandInfo& c : commands)
    if (word == c.name) return &c;
  return nullptr;
}

// One spelling of an option. Two rows may share a bit, as --log and --no-log do; takes_value is
// then what tells the parser which of them was typed.
struct OptionName {
  const char* long_name;
  // 0 where there is no short form; the lookup tests for that before it compares the letter.
  char short_name;
  Option option;
  bool takes_value;
};

// --help and -h have no row, since the parser answers them before it searches here. The long names
// and the short letters must stay unique: the search does not stop at a match, so the last one
// would win.
const OptionName option_names[] = {
    {"--port", 'p', PORT, true},         {"--output", 'o', OUTPUT, true},  {"--json", 0, JSON, false},
    {"--service", 0, SERVICE, false},    {"--set", 0, SET, true},          {"--all", 0, ALL, false},
    {"--esid", 0, ESID, false},          {"--template", 0, TEMPLATE, true}, {"--resume", 0, RESUME, false},
    {"--contact-timeout", 0, CONTACT_TIMEOUT, true}, {"--dry-run", 0, DRY_RUN, false},
    {"--allow-duplicate-capcodes", 0, ALLOW_DUPLICATES, false},
    {"--auto", 0, AUTO, false},          {"--any-pager", 0, ANY_PAGER, false},
    {"--log", 0, LOG, true},             {"--no-log", 0, LOG, false},
    {"--again", 0, AGAIN, false},
    {"--plan", 0, PLAN_NAME, true},      {"--since", 0, SINCE, true},
};

// Whole seconds within the bounds, as typed: digits only.
bool contact_seconds(const std::string& value, int& seconds) {
  // These tests have to come before stoi, which throws on text without a number and on one too
  // large for an int. Three digits give 999 at most. Leading zeros pass, so "007" is 7, while
  // "+5", "1.5" and "5s" are refused.
  if (value.empty() || value.size() > 3 || value.find_first_not_of("0123456789") != std::string::npos) return false;
  seconds = std::stoi(value);
  // A number outside the bounds has already been stored in seconds: "400" leaves 400 there and
  // returns false. The caller must go by the result, not by the value.
  return seconds >= CONTACT_TIMEOUT_MIN && seconds <= CONTACT_TIMEOUT_MAX;
}

// A batch's stations are distinct ports; --any-pager only loosens --auto.
bool stations_valid(const CommandLine& line, std::string& error) {
  // Tells whether two -p values name the same port by their spelling. COM names ignore case, so
  // "com1" equals "COM1"; other names must match exactly, because device paths can differ in case
  // alone.
  auto same = [](const std::string& a, const std::string& b) {
    auto upper = [](std::string s) {
      for (char& c : s) c = static_cast<char>(c >= 'a' && c <= 'z' ? c - 32 : c);
      return s;
    };
    // rfind with position 0 can match only at the start, so this is a test for the prefix.
    bool com = upper(a).rfind("COM", 0) == 0 && upper(b).rfind("COM", 0) == 0;
    return com ? upper(a) == upper(b) : a == b;
  };
  // Compares each pair once, with j below i, so the message names the later of the two. With -p
  // COM1 -p COM2 -p com1 it is 'com1' that is reported.
  for (size_t i = 0; i < line.ports.size(); ++i)
    for (size_t j = 0; j < i; ++j)
      if (same(line.ports[i], line.ports[j])) {
        error = "port '" + line.ports[i] + "' given twice: each -p is a station of its own";
        return false;
      }
  // Refused and not ignored, so that nobody believes the option had an effect in a run that asks
  // its questions.
  if (line.any_pager && !line.auto_start) {
    error = "option '--any-pager' goes with '--auto'";
    return false;
  }
  // The two contradict each other about rows the log holds as done: one passes over them, the
  // other programs them again.
  if (line.again && line.resume) {
    error = "options '--resume' and '--again' go one at a time";
    return false;
  }
  // The limit comes from the platform layer. Zero or less means that no limit is applied here, and
  // testing for that first also keeps a negative number from turning into a huge size_t in the
  // cast.
  const int most = ports_one_wait_holds();
  if (most > 0 && line.ports.size() > static_cast<size_t>(most)) {
    error = std::to_string(line.ports.size()) + " stations: one bench takes at most " + std::to_string(most);
    return false;
  }
  return true;
}

// kpap log: export takes --plan and --since, import a file, push nothing more.
bool log_words_valid(const CommandLine& line, std::string& error) {
  // Safe to index only because parse_command_line has checked the operand count first, and log
  // needs at least one.
  const std::string& what = line.operands[0];
  // How many operands must follow the action word: one file for import, none for export and push.
  size_t files = what == "import" ? 1 : 0;
  if (what != "export" && what != "import" && what != "push") {
    error = "'log' takes export, import or push, not '" + what + "'";
    return false;
  }
  // Too few can happen only with import, since the action word itself is present; that is why the
  // second message can name import outright. For "log export x" files is 0, two operands exceed 1,
  // and operands[1], the "x", is reported. A third operand never gets this far, as the table
  // allows two.
  if (line.operands.size() != files + 1) {
    error = line.operands.size() > files + 1 ? "'log " + what + "' does not take '" + line.operands[files + 1] + "'"
                                             : "'log import' needs a file log (FILE.csv)";
    return false;
  }
  // An empty string can stand for "not given" because the parser refuses empty values. If both
  // options were typed, the message names --plan.
  if (what != "export" && (!line.plan_name.empty() || !line.since.empty())) {
    error = std::string("option '") + (line.plan_name.empty() ? "--since" : "--plan") + "' goes with 'log export'";
    return false;
  }
  return true;
}

}  // namespace

// For example "--port=COM2" gives "--port" and "COM2", "-pCOM2" gives "-p" and "COM2", and "-p"
// comes back alone. Whether the option exists or takes a value is left to the caller.
OptionWord split_option(const std::string& word) {
  if (word.rfind("--", 0) == 0) {
    // The first equals sign splits the word and later ones stay in the value, so "--set=F=V" gives
    // "--set" and "F=V".
    size_t equals = word.find('=');
    if (equals == std::string::npos) return {word, "", false};
    return {word.substr(0, equals), word.substr(equals + 1), true};
  }
  // Words with two dashes have returned by now; otherwise "--json" would be split after its second
  // dash. All that follows the letter is the value, and short options cannot be bundled.
  if (word.size() > 2 && word[0] == '-') return {word.substr(0, 2), word.substr(2), true};
  return {word, "", false};
}

// The text with each name in braces replaced by this system's words.
std::string system_text(std::string text) {
  const struct {
    const char* name;
    const char* words;
  } parts[] = {{"{devices}", help_serial_devices()}, {"{log}", help_service_log()},
               {"{ports}", help_port_examples()},   {"{stations}", help_station_ports()},
               {"{display}", help_display()},       {"{display notes}", help_display_notes()}};
  // Each name is searched again from the start of the text until none is left, so a replacement
  // must not contain its own name or the loop would not end. A replacement may contain a name that
  // stands later in the list, since that one is still to be replaced. "{display}" does not match
  // inside "{display notes}" because the closing brace is part of the name.
  for (const auto& part : parts)
    for (size_t at; (at = text.find(part.name)) != std::string::npos;) text.replace(at, std::strlen(part.name), part.words);
  return text;
}

// The text is built at the first call and kept in a static string, so the returned pointer stays
// valid for the rest of the run.
const char* usage_text() {
  static const std::string text = system_text(USAGE);
  return text.c_str();
}

// On an unknown word text is left as it was. On success it is overwritten with a freshly filled
// copy, which the caller owns.
bool command_help(const std::string& name, std::string& text) {
  const CommandInfo* c = info_of(name);
  if (!c) return false;
  text = system_text(c->help);
  return true;
}

// Stops at the first error, so one message is reported at a time. After false the line may be
// partly filled, and only error is of use.
bool parse_command_line(int argc, char** argv, CommandLine& line, std::string& error) {
  // Resets every field to its default, so a line used before carries nothing over. The duplicate
  // checks below depend on the strings being empty at the start.
  line = {};
  if (argc < 1) {
    error = "no command";
    return false;
  }
  // From here on this row decides which options and how many operands are accepted, which is why
  // the command has to be the first word.
  const CommandInfo* info = info_of(argv[0]);
  if (!info) {
    error = "unknown command '" + std::string(argv[0]) + "'";
    return false;
  }
  line.command = info->command;
  line.name = argv[0];
  // After "--" every word is an operand, even one with a leading dash, so a file with such a name
  // can be given. A second "--" is then an operand as well.
  bool options_ended = false;
  // Kept as text so that it goes through the same duplicate check as the other values. That check
  // compares spelling: "10" and then "010" count as different.
  std::string contact_given;  // --contact-timeout as typed
  for (int i = 1; i < argc; ++i) {
    std::string word = argv[i];
    // A lone "-" and an empty word are not options; both become operands.
    bool is_option = !options_ended && word.size() > 1 && word[0] == '-';
    if (is_option && word == "--") {
      options_ended = true;
      continue;
    }
    if (!is_option) {
      // Operands and options may be mixed in any order, so the count can be judged only after the
      // loop.
      line.operands.push_back(word);
      continue;
    }

    // An option, with its value attached (--port=X, -pX) or in the next word.
    auto [name, value, attached] = split_option(word);

    // This comes before the lookup and the mask, so it works for every command and without the
    // operands the command needs. Words before it have already been checked, and their errors win;
    // words after it are not read. With a value attached, as in "--help=x", it falls through and
    // is refused as unknown.
    if ((name == "--help" || name == "-h") && !attached) {
      // kpap COMMAND --help: that command's help.
      line.operands = {line.name};
      line.command = Command::help;
      // Overwritten last, because the old name has just become the topic. "read --help" thus ends
      // with the command, name and operand of "help read".
      line.name = "help";
      return true;
    }

    const OptionName* known = nullptr;
    // Long names must match in full; there are no abbreviations, so "--temp" is not taken for
    // --template.
    for (const OptionName& o : option_names)
      if (name == o.long_name || (o.short_name && name.size() == 2 && name[1] == o.short_name)) known = &o;
    if (!known) {
      error = "unknown option '" + word + "'";
      return false;
    }
    // A known option that the command does not take is an error and is not skipped. "set FILE
    // --set F=V" ends here, for instance.
    if (!(info->options & known->option)) {
      error = "option '" + name + "' does not go with '" + line.name + "'";
      return false;
    }
    // An attached value is used as it is; otherwise the next word has to supply it.
    if (known->takes_value && !attached) {
      if (i + 1 >= argc) {
        error = "option '" + name + "' needs a value";
        return false;
      }
      // The next word is taken whatever it looks like: in "-p --json" the port becomes "--json".
      // Advancing i keeps the loop from reading the value again as a word of its own.
      value = argv[++i];
    }
    // Catches both "--port=" and a separate empty word. The code further on relies on it, since an
    // empty string there means that the option was not given.
    if (known->takes_value && value.empty()) {
      // An empty port would be COM1, an empty file no file: neither is what was meant.
      error = "option '" + name + "' needs a value";
      return false;
    } else if (!known->takes_value && attached) {
      error = "option '" + name + "' takes no value";
      return false;
    }
    // A file or a port given twice with different values: which one was meant?
    auto single = [&, &name = name, &value = value](std::string& slot) {  // bindings named for clang 14
      // Repeating the same value is harmless and passes: "-o a -o a" is accepted, "-o a -o b" is
      // refused.
      if (!slot.empty() && slot != value) {
        error = "option '" + name + "' given twice ('" + slot + "', '" + value + "')";
        return false;
      }
      slot = value;
      return true;
    };
    switch (known->option) {
      case PORT:
        // In a batch each -p adds a station, so the duplicate check must not run here;
        // stations_valid later refuses the same port twice. Every other command has one port, and
        // two different ones are an error.
        if (line.command != Command::batch && !single(line.port)) return false;
        // After several -p in a batch this holds the last one; the whole list is in ports.
        line.port = value;
        line.ports.push_back(value);  // a batch's stations
        break;
      case OUTPUT:
        if (!single(line.output)) return false;
        break;
      case JSON: line.json = true; break;
      case SERVICE: line.service = true; break;
      // Kept in the order typed, repeats included. Whether each has the form FIELD=VALUE is
      // checked after the loop, together with the operands of set.
      case SET: line.assignments.push_back(value); break;
      case ALL: line.all = true; break;
      case ESID: line.esid = true; break;
      case TEMPLATE:
        if (!single(line.template_file)) return false;
        break;
      case RESUME: line.resume = true; break;
      case AGAIN: line.again = true; break;
      case DRY_RUN: line.dry_run = true; break;
      case ALLOW_DUPLICATES: line.allow_duplicate_capcodes = true; break;
      case CONTACT_TIMEOUT:
        if (!single(contact_given)) return false;
        // The lower bound of 1 keeps a given value apart from 0, which stands for the default.
        if (!contact_seconds(value, line.contact_timeout)) {
          error = "option '--contact-timeout' takes whole seconds " + std::to_string(CONTACT_TIMEOUT_MIN) + " to " +
                  std::to_string(CONTACT_TIMEOUT_MAX) + ", not '" + value + "'";
          return false;
        }
        break;
      case AUTO: line.auto_start = true; break;
      case ANY_PAGER: line.any_pager = true; break;
      case PLAN_NAME:
        if (!single(line.plan_name)) return false;
        break;
      case SINCE:
        if (!single(line.since)) return false;
        break;
      case LOG:
        // Both log words share one bit, so the mask lets --no-log through for these commands and
        // it has to be refused here. An option without a value in this case can only be --no-log.
        if (!known->takes_value && (line.command == Command::log || line.command == Command::status)) {
          error = "option '--no-log' does not go with '" + line.name + "'";  // they read a log
          return false;
        }
        if (line.log.given && line.log.off && !known->takes_value) break;  // --no-log twice says one thing
        // Unlike the options that go through single, a second --log is refused even with the same
        // value. The message depends on whether the two words were mixed or --log was repeated.
        if (line.log.given) {
          error = line.log.off || !known->takes_value ? "options '--log' and '--no-log' go one at a time"
                                                      : "option '--log' given twice";
          return false;
        }
        // "--log FILE" sets given and not off, with FILE as the value. "--no-log" sets both, and
        // its value is empty because an attached one was refused above.
        line.log = {true, !known->takes_value, value, nullptr};
        break;
    }
  }
  // Signed, so that it can be compared with the limits, where -1 stands for no maximum.
  int count = static_cast<int>(line.operands.size());
  if (count < info->min_operands || (info->max_operands >= 0 && count > info->max_operands)) {
    // The first operand beyond the limit has the index max_operands: "show a b" allows one, so
    // operands[1], the "b", is named. Too few operands get the table's description of what is
    // missing.
    if (count > info->max_operands && info->max_operands >= 0)
      error = "'" + line.name + "' does not take '" + line.operands[static_cast<size_t>(info->max_operands)] + "'";
    else
      error = "'" + line.name + "' needs " + info->operands;
    return false;
  }
  // Indexing is allowed here because the count check has made sure of exactly one operand.
  if (line.command == Command::service && line.operands[0] != "on" && line.operands[0] != "off") {
    error = "'service' takes on or off, not '" + line.operands[0] + "'";
    return false;
  }
  // These checks need the finished line, since --any-pager may be typed before --auto and --plan
  // before the action word.
  if (line.command == Command::batch && !stations_valid(line, error)) return false;
  if (line.command == Command::log && !log_words_valid(line, error)) return false;
  // Brings set into the form that write has with --set. "set f A=1 B=2" ends with the operand f
  // and the assignments A=1 and B=2. The copy has to come before the resize, which drops the
  // words.
  if (line.command == Command::set) {
    line.assignments.assign(line.operands.begin() + 1, line.operands.end());
    line.operands.resize(1);
  }
  // Covers both sources of assignments. The field name must not be empty but the value may be:
  // "F=" passes and "=5" does not. An empty word has no equals sign and fails the first test, so
  // a[0] is read only where there is a character. Whether the field exists is not decided here.
  for (const std::string& a : line.assignments)
    if (a.find('=') == std::string::npos || a[0] == '=') {
      error = "'" + a + "' is not FIELD=VALUE";
      return false;
    }
  return true;
}
