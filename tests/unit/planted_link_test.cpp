// A save never follows a symbolic link that another user may have planted in
// a shared sticky directory: such a link would lead root's save onto any file.
#include <gtest/gtest.h>

#include <pwd.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "platform/files.h"
#include "settings/config_file.h"
#include "settings/pager_settings.h"
#include "tests/support/command_run.h"
#include "tests/support/fixture.h"
#include "tests/support/temp_dir.h"

namespace fs = std::filesystem;

namespace {

// Runs a program by its full path without a shell and waits for it. Returns its exit status, 127
// if it could not be started, or -1 if it did not exit by itself. The words are taken by value
// because execv wants pointers to writable characters.
int run_tool(std::vector<std::string> words) {
  pid_t child = fork();
  if (child == 0) {
    std::vector<char*> argv;
    for (std::string& w : words) argv.push_back(w.data());
    argv.push_back(nullptr);
    execv(argv[0], argv.data());
    // Leaves the forked copy at once: a plain exit would run the test program's exit handlers and
    // flush its buffered output a second time.
    _exit(127);
  }
  int status = 0;
  waitpid(child, &status, 0);
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// A system user of the test's own, removed again when the test ends.
class TestUser {
 public:
  // The process ID in the name keeps test programs running at the same time apart. A constructor
  // cannot skip a test, so a failure is kept in why_not_ and the test skips on it.
  TestUser() : name_("kpaptest" + std::to_string(getpid())) {
    if (geteuid() != 0) {
      why_not_ = "needs root to create a user";
      return;
    }
    if (access("/usr/sbin/useradd", X_OK) != 0) {
      why_not_ = "/usr/sbin/useradd is not installed";
      return;
    }
    // Another program may hold the user database's lock for a moment.
    for (int attempt = 0; attempt < 20 && !made_; ++attempt) {
      made_ = run_tool({"/usr/sbin/useradd", "--system", "--no-create-home", "--shell", "/usr/sbin/nologin", name_}) == 0;
      // Twenty tries a tenth of a second apart give up after about two seconds.
      if (!made_) usleep(100000);
    }
    struct passwd* entry = made_ ? getpwnam(name_.c_str()) : nullptr;
    if (!entry) {
      why_not_ = "useradd could not create " + name_;
      return;
    }
    uid_ = entry->pw_uid;
  }
  // Removes the user only if this object created it, with the same patience for a held lock as at
  // creation.
  ~TestUser() {
    for (int attempt = 0; attempt < 20 && made_; ++attempt) {
      if (run_tool({"/usr/sbin/userdel", name_}) == 0) break;
      usleep(100000);
    }
  }
  const std::string& why_not() const { return why_not_; }
  const std::string& name() const { return name_; }
  uid_t uid() const { return uid_; }

 private:
  std::string name_, why_not_;
  bool made_ = false;
  uid_t uid_ = 0;
};

std::string contents(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

class PlantedLink : public ProgramTest {
 protected:
  // The victim lies in a directory apart from the shared one, so rebuilding the shared one leaves
  // it in place.
  void SetUp() override {
    ProgramTest::SetUp();
    dir = make_temp_dir("kpap-link-");
    fs::create_directory(dir + "/own");
    victim = dir + "/own/victim.cfg";
    std::ofstream(victim) << "root's own";
  }
  void TearDown() override {
    fs::remove_all(dir);
    ProgramTest::TearDown();
  }
  // dir/shared with mode, owned by dir_owner, holding unit.cfg -> victim owned by link_owner.
  std::string plant(mode_t mode, uid_t dir_owner, uid_t link_owner) {
    std::string shared = dir + "/shared";
    fs::remove_all(shared);
    EXPECT_EQ(mkdir(shared.c_str(), 0700), 0);
    // The mode is set separately because mkdir's is cut by the umask: with 022, 01777 would lose
    // the write bit for others that the case is about.
    EXPECT_EQ(chmod(shared.c_str(), mode), 0);
    EXPECT_EQ(chown(shared.c_str(), dir_owner, static_cast<gid_t>(-1)), 0);
    std::string link = shared + "/unit.cfg";
    fs::create_symlink(victim, link);
    // lchown changes the link itself; chown would follow it and give the victim away.
    EXPECT_EQ(lchown(link.c_str(), link_owner, static_cast<gid_t>(-1)), 0);
    // An earlier case may have saved through its link, so the victim gets its old content back.
    std::ofstream(victim) << "root's own";
    return link;
  }
  std::string dir, victim;
};

// The save is refused where three things meet: the directory is sticky, others may write it, and
// the link belongs neither to the directory's owner nor to the user who saves, here root. The
// other four cases each break one of these, such as 01775, which lacks the write bit for others,
// and are followed.
TEST_F(PlantedLink, IsRefusedWhereTheKernelWouldNotFollowIt) {
  TestUser user;
  if (!user.why_not().empty()) GTEST_SKIP() << user.why_not();
  const uid_t other = user.uid();
  const struct {
    const char* what;
    mode_t mode;
    uid_t dir_owner, link_owner;
    bool followed;
  } cases[] = {
      {"another user's link in a sticky directory others write", 01777, 0, other, false},
      {"the directory owner's link", 01777, other, other, true},
      {"the user's own link", 01777, other, 0, true},
      {"a directory that is not sticky", 0777, 0, other, true},
      {"a sticky directory others cannot write", 01775, 0, other, true},
  };
  const std::string bytes = "new settings";
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    std::string link = plant(c.mode, c.dir_owner, c.link_owner);
    PlatformResult saved = file_save(link.c_str(), reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size(),
                                     FileNames::as_given);
    EXPECT_EQ(saved.ok(), c.followed) << saved.text;
    EXPECT_EQ(contents(victim), c.followed ? bytes : "root's own");
    // Holds for followed links too: the save changes the file the link leads to and leaves the
    // link in place.
    EXPECT_TRUE(fs::is_symlink(link));
    if (!c.followed) {
      EXPECT_EQ(saved.text, "not following " + link + ", a symbolic link of " + user.name() +
                                " in a directory others may write");
    }
  }
}

// As root: kpap set ... -o through such a link fails, naming it, and replaces nothing.
TEST_F(PlantedLink, RootsSetOutputThroughItFails) {
  TestUser user;
  if (!user.why_not().empty()) GTEST_SKIP() << user.why_not();
  PagerSettings record{};
  load_defaults(record);
  uint8_t stored[CONFIG_STORED_MAX];
  // The defaults in their stored form give the command a real settings file to start from, kept
  // outside the shared directory, so that the output link is what stops it.
  int n = config_stored_form(record, stored);
  std::string startup = dir + "/own/startup.cfg";
  std::ofstream(startup, std::ios::binary).write(reinterpret_cast<const char*>(stored), n);
  // Sticky, writable by others, owned by root, with the link owned by the test user: the
  // combination that is refused.
  std::string link = plant(01777, 0, user.uid());

  CommandRun run = kpap({"set", startup, "capcode_a=1103", "-o", link});
  EXPECT_NE(run.status, 0);
  EXPECT_NE(run.err.find("not following " + link + ", a symbolic link of " + user.name()), std::string::npos) << run.err;
  EXPECT_EQ(contents(victim), "root's own");
}

}  // namespace
