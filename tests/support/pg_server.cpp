/*
 * Runs a throwaway PostgreSQL cluster by starting the server's own command-line tools as child
 * processes. run() is the one path to those tools: it drops root, captures their output and
 * returns an exit status that the callers turn into true or false. pg_server_start fills in bin
 * and dir, which the later calls build their paths from, so it comes first. The running flag tells
 * the stop and the destructor whether pg_ctl still has a server to end.
 */
#include "tests/support/pg_server.h"

#include <fcntl.h>
#include <pwd.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <vector>

#include "tests/support/temp_dir.h"

namespace fs = std::filesystem;

namespace {

std::string server_binaries() {
  std::error_code error;
  std::string best;
  // With the error code given, a missing directory yields an empty loop instead of an exception,
  // and the result is "".
  for (const fs::directory_entry& entry : fs::directory_iterator("/usr/lib/postgresql", error))
    if (fs::exists(entry.path() / "bin" / "initdb") && entry.path().string() > best) best = entry.path().string();
  return best.empty() ? "" : best + "/bin";
}

// Runs a program (as postgres when root), its output into out; its exit status.
int run(const std::vector<std::string>& args, std::string& out, const std::string& password = "") {
  std::vector<std::string> line;
  // execv does not search PATH, so the program in args must also come with its full path.
  if (geteuid() == 0) line = {"/usr/bin/setpriv", "--reuid=postgres", "--regid=postgres", "--clear-groups", "--"};
  line.insert(line.end(), args.begin(), args.end());
  int pipe_fds[2];
  if (pipe(pipe_fds) != 0) return -1;
  pid_t pid = fork();
  if (pid == 0) {
    dup2(pipe_fds[1], 1);
    dup2(pipe_fds[1], 2);
    close(pipe_fds[0]);
    close(pipe_fds[1]);
    int null = open("/dev/null", O_RDONLY);
    dup2(null, 0);
    if (!password.empty()) setenv("PGPASSWORD", password.c_str(), 1);
    // Values inherited from the tester's shell must not steer the client tools to another server
    // or database.
    unsetenv("PGHOST");
    unsetenv("PGDATABASE");
    std::vector<char*> argv;
    for (std::string& a : line) argv.push_back(a.data());
    argv.push_back(nullptr);
    execv(argv[0], argv.data());
    _exit(127);
  }
  // While the parent holds a write end open, read below would never report the end of the output.
  close(pipe_fds[1]);
  out.clear();
  char buffer[4096];
  // Read to the end before waiting: a child blocked on a full pipe would never exit.
  for (ssize_t n; (n = read(pipe_fds[0], buffer, sizeof buffer)) > 0;) out.append(buffer, static_cast<size_t>(n));
  close(pipe_fds[0]);
  int status = 0;
  waitpid(pid, &status, 0);
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

std::string data_dir(const PgServer& server) { return server.dir + "/data"; }

bool start(PgServer& server, std::string& why) {
  std::string out;
  // No TCP at all: the port only names the socket file within dir, so servers in different
  // directories can share 5432.
  std::string options = "-c listen_addresses='' -k " + server.dir + " -p " + std::to_string(PgServer::PORT) +
                        " -c fsync=off -c full_page_writes=off";
  // The server outlives pg_ctl. With -l its output goes to the log file, not to run's pipe, which
  // it would otherwise hold open.
  if (run({server.bin + "/pg_ctl", "-D", data_dir(server), "-l", server.dir + "/server.log", "-w", "-t", "60", "-o",
           options, "start"},
          out) != 0) {
    why = "pg_ctl start: " + out;
    return false;
  }
  server.running = true;
  return true;
}

}  // namespace

std::string PgServer::uri(const std::string& database, const std::string& password) const {
  return std::string("postgresql://") + USER + (password.empty() ? "" : ":" + password) + "@/" + database +
         "?host=" + dir + "&port=" + std::to_string(PORT);
}

bool pg_server_start(PgServer& server, std::string& why) {
  server.bin = server_binaries();
  if (server.bin.empty()) {
    why = "no PostgreSQL server binaries under /usr/lib/postgresql";
    return false;
  }
  if (geteuid() == 0 && !getpwnam("postgres")) {
    why = "running as root and there is no postgres user to run the server as";
    return false;
  }
  server.dir = make_temp_dir("kpap-pg-");
  // initdb and the server run as postgres and create the data, log and socket in here.
  if (geteuid() == 0) {
    passwd* postgres = getpwnam("postgres");
    if (chown(server.dir.c_str(), postgres->pw_uid, postgres->pw_gid) != 0) {
      why = "cannot give the directory to postgres";
      return false;
    }
  }
  std::string password_file = server.dir + "/password";
  // The temporary stream closes at the end of this statement, so the password is on disk before
  // initdb reads it.
  std::ofstream(password_file) << PgServer::PASSWORD << "\n";
  if (geteuid() == 0) {
    passwd* postgres = getpwnam("postgres");
    if (chown(password_file.c_str(), postgres->pw_uid, postgres->pw_gid) != 0) return false;
  }
  std::string out;
  if (run({server.bin + "/initdb", "-D", data_dir(server), "-U", PgServer::USER, "--pwfile=" + password_file,
           "-A", "scram-sha-256", "--no-sync", "-E", "UTF8", "--locale=C"},
          out) != 0) {
    why = "initdb: " + out;
    return false;
  }
  if (!start(server, why)) return false;
  if (run({server.bin + "/createdb", "-h", server.dir, "-p", std::to_string(PgServer::PORT), "-U", PgServer::USER, "kpap"},
          out, PgServer::PASSWORD) != 0) {
    why = "createdb: " + out;
    return false;
  }
  return true;
}

bool pg_server_stop(PgServer& server) {
  if (!server.running) return true;
  std::string out;
  bool stopped = run({server.bin + "/pg_ctl", "-D", data_dir(server), "-m", "immediate", "-w", "stop"}, out) == 0;
  // After a failed stop running stays true, and the destructor tries again.
  server.running = !stopped;
  return stopped;
}

bool pg_server_restart(PgServer& server) {
  std::string why;
  return start(server, why);
}

bool pg_sql(const PgServer& server, const std::string& sql, std::string& output, const std::string& database) {
  // -X skips the user's psqlrc, which could alter the output.
  return run({server.bin + "/psql", "-X", "-q", "-At", "-v", "ON_ERROR_STOP=1", "-h", server.dir, "-p",
              std::to_string(PgServer::PORT), "-U", PgServer::USER, "-d", database, "-c", sql},
             output, PgServer::PASSWORD) == 0;
}

PgServer::~PgServer() {
  if (running) pg_server_stop(*this);
  // A server that did not stop is ended by its process id.
  std::ifstream pid_file(data_dir(*this) + "/postmaster.pid");
  long pid = 0;
  if (!dir.empty() && pid_file >> pid && pid > 0 && kill(static_cast<pid_t>(pid), 0) == 0) kill(static_cast<pid_t>(pid), SIGKILL);
  std::error_code error;
  if (!dir.empty()) fs::remove_all(dir, error);
}
