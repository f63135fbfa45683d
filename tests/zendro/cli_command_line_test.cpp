// The `zendro` program's command lines as a user types them: what each prints, on which
// stream, and its exit status (0 done or help, 1 the work failed, 2 the command line is wrong).
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

#include "tests/memory_cap.hpp"
#include "zendro/posix/child_process.hpp"
#include "zendro/posix/spawn.hpp"
#include "zendro/posix/temp_folder.hpp"
#include "zendro/posix/text_file.hpp"

namespace zendro {
namespace {

enum class Stream { out, err };

struct Case {
  std::vector<std::string> args;
  int status;
  Stream stream;      // where the text goes; the other stream stays empty
  std::string phrase; // a part of that text
};

class ZendroCommandLine : public ::testing::Test {
protected:
  void SetUp() override {
    write("ext.mod", "int n = ...;\ndvar float+ x[1..n];\nmaximize sum(i in 1..n) x[i];\n"
                     "subject to { forall(i in 1..n) x[i] <= i; }\n");
    write("ext.dat", "n = 2;\n");
    write("plain.mod", "dvar float+ x;\nmaximize x;\nsubject to { x <= 4; }\n");
    write("broken.mod", "dvar float+ x\nminimize x;\n");
    write("broken.dat", "n = 2\nm = 3;\n");
    write("-m.mod", "dvar float+ x;\nminimize x;\n");
  }

  void write(const std::string& name, const std::string& text) const {
    std::ofstream(folder_.path() / name, std::ios::binary) << text;
  }

  std::string path(const std::string& name) const { return (folder_.path() / name).string(); }

  // `zendro ARGS` run in the folder of the test's files.
  ProcessResult run(const std::vector<std::string>& args) const {
    return run_argv({ZENDRO_CLI_PATH}, args);
  }

  // `zendro ARGS` run in the folder of the test's files as the user and group nobody (65534).
  ProcessResult run_as_nobody(const std::vector<std::string>& args) const {
    return run_argv({kSetpriv, "--reuid=65534", "--regid=65534", "--clear-groups", ZENDRO_CLI_PATH},
                    args);
  }

  // Whether this test may run programs as nobody, and nobody reaches the folder of its files.
  bool nobody_reaches_the_folder() const {
    if (::geteuid() != 0 || !std::filesystem::exists(kSetpriv))
      return false;
    std::filesystem::permissions(
        folder_.path(), std::filesystem::perms::others_read | std::filesystem::perms::others_exec,
        std::filesystem::perm_options::add);
    return run_as_nobody({"--version"}).exited_with(0);
  }

  // The shell's `script` run in the folder of the test's files, with "$0" the zendro program
  // and "$@" the arguments; its address space capped, so a read without bound fails.
  ProcessResult run_in_shell(const std::string& script,
                             const std::vector<std::string>& args) const {
    return run_argv({"/bin/sh", "-c", script, ZENDRO_CLI_PATH}, args);
  }

  // The names in the folder of the test's files.
  std::vector<std::string> file_names() const {
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(folder_.path()))
      names.push_back(entry.path().filename().string());
    std::ranges::sort(names);
    return names;
  }

  void expect_cases(const std::vector<Case>& cases) const {
    for (const Case& c : cases) {
      std::string line = "zendro";
      for (const std::string& arg : c.args)
        line += " " + arg;
      SCOPED_TRACE(line);
      const ProcessResult result = run(c.args);
      EXPECT_TRUE(result.exited_with(c.status)) << result.describe_end();
      const std::string& shown = c.stream == Stream::out ? result.out : result.err;
      const std::string& other = c.stream == Stream::out ? result.err : result.out;
      EXPECT_NE(shown.find(c.phrase), std::string::npos) << shown;
      EXPECT_EQ(other, "");
    }
  }

private:
  ProcessResult run_argv(std::vector<std::string> argv,
                         const std::vector<std::string>& args) const {
    ProcessSpec spec;
    spec.argv = std::move(argv);
    spec.argv.insert(spec.argv.end(), args.begin(), args.end());
    spec.env = current_environment();
    spec.cwd = folder_.path();
    spec.timeout = std::chrono::seconds(120);
    spec.memory_limit = test_support::child_memory_cap(kMemoryCap);
    return run_process(spec);
  }

  static constexpr const char* kSetpriv = "/usr/bin/setpriv";
  static constexpr std::uint64_t kMemoryCap = std::uint64_t{2} << 30;
  TempFolder folder_{"zendro-command-line-"};
};

TEST_F(ZendroCommandLine, HelpGoesToStandardOutputAndExitsZero) {
  const std::string solve_usage =
      "usage: zendro solve MODEL [DATA] [--solver gurobi|scipy] [--json] [--time-limit S]\n";
  expect_cases({
      {{"--help"}, 0, Stream::out, "usage: zendro <command> [arguments]\n"},
      {{"-h"}, 0, Stream::out, "  zendro export MODEL [DATA] [--solver gurobi|scipy] [-o FILE]\n"},
      {{"--version"}, 0, Stream::out, "zendro " KELVANE_VERSION "\n"},
      {{"parse", "--help"}, 0, Stream::out, "usage: zendro parse MODEL [DATA]\n"},
      {{"parse", "-h"}, 0, Stream::out, "usage: zendro parse MODEL [DATA]\n"},
      {{"solve", "--help"}, 0, Stream::out, solve_usage},
      {{"solve", "-h"}, 0, Stream::out, "  --time-limit S         bound the whole solve"},
      {{"export", "--help"}, 0, Stream::out, "  -o FILE                write the program to FILE"},
      {{"export", "-h"}, 0, Stream::out, "  -h, --help             print this help\n"},
      {{"parse", "-h"},
       0,
       Stream::out,
       "  --          end the options: the arguments after it are files\n"},
      // Help wins over whatever else is wrong on the line.
      {{"solve", "--verbose", "a", "b", "c", "--help"}, 0, Stream::out, solve_usage},
  });
}

TEST_F(ZendroCommandLine, WrongCommandLinesNameTheFaultWithTheUsageAndExitTwo) {
  const std::string usage = "\nusage: zendro <command> [arguments]\n";
  const std::string parse_usage = "\nusage: zendro parse MODEL [DATA]\n";
  const std::string solve_usage = "\nusage: zendro solve MODEL [DATA] [--solver gurobi|scipy]";
  const std::string export_usage = "\nusage: zendro export MODEL [DATA] [--solver gurobi|scipy]";
  expect_cases({
      {{}, 2, Stream::err, "zendro: no command given" + usage},
      {{"frobnicate"}, 2, Stream::err, "zendro: unknown command 'frobnicate'" + usage},
      {{"--frob"}, 2, Stream::err, "zendro: unknown option '--frob'" + usage},
      {{"--version", "parse"}, 2, Stream::err, "zendro: --version takes no arguments" + usage},
      {{"parse"}, 2, Stream::err, "zendro parse: missing MODEL" + parse_usage},
      {{"parse", "a", "b", "c"}, 2, Stream::err, "zendro parse: unexpected argument 'c'"},
      {{"parse", "--json", "plain.mod"}, 2, Stream::err, "zendro parse: unknown option '--json'"},
      {{"solve"}, 2, Stream::err, "zendro solve: missing MODEL" + solve_usage},
      {{"solve", "ext.mod", "ext.dat", "extra"}, 2, Stream::err, "unexpected argument 'extra'"},
      {{"solve", "ext.mod", "--solver", "cplex"},
       2,
       Stream::err,
       "zendro solve: Unknown solver 'cplex': choose \"gurobi\" or \"scipy\"." + solve_usage},
      {{"solve", "ext.mod", "--solver=cplex"}, 2, Stream::err, "Unknown solver 'cplex'"},
      {{"solve", "ext.mod", "--solver"}, 2, Stream::err, "--solver needs a value: gurobi|scipy"},
      {{"solve", "ext.mod", "--time-limit=ten"},
       2,
       Stream::err,
       "--time-limit needs a positive number of seconds up to 1e9, not 'ten'" + solve_usage},
      {{"solve", "ext.mod", "--time-limit", "0"}, 2, Stream::err, "not '0'"},
      // Out of range: past the largest limit a run takes, or past a double.
      {{"solve", "ext.mod", "--time-limit", "1e308"},
       2,
       Stream::err,
       "--time-limit needs a positive number of seconds up to 1e9, not '1e308'" + solve_usage},
      {{"solve", "ext.mod", "--time-limit=1000000001"}, 2, Stream::err, "not '1000000001'"},
      {{"solve", "ext.mod", "--time-limit=1e400"}, 2, Stream::err, "not '1e400'"},
      {{"solve", "ext.mod", "--time-limit", "-1"}, 2, Stream::err, "not '-1'"},
      {{"solve", "ext.mod", "--time-limit", "inf"}, 2, Stream::err, "not 'inf'"},
      {{"solve", "ext.mod", "--time-limit", "nan"}, 2, Stream::err, "not 'nan'"},
      {{"solve", "ext.mod", "--json=yes"}, 2, Stream::err, "zendro solve: --json takes no value"},
      {{"solve", "ext.mod", "--verbose"}, 2, Stream::err, "unknown option '--verbose'"},
      {{"export"}, 2, Stream::err, "zendro export: missing MODEL" + export_usage},
      {{"export", "ext.mod", "ext.dat", "-o"}, 2, Stream::err, "-o needs a value: FILE"},
      {{"export", "ext.mod", "-o", "ext.mod"}, 2, Stream::err, "is the input file ext.mod"},
      {{"export", "ext.mod", "--output=x.py"}, 2, Stream::err, "unknown option '--output'"},
      {{"parse", "-m.mod"}, 2, Stream::err, "zendro parse: unknown option '-m.mod'"},
      // After "--", "-o" is the DATA operand and its value one too many.
      {{"export", "--", "plain.mod", "-o", "x.py"}, 2, Stream::err, "unexpected argument 'x.py'"},
  });
}

TEST_F(ZendroCommandLine, TwoDashesEndTheOptions) {
  expect_cases({
      {{"parse", "--", "-m.mod"}, 0, Stream::out, "'objective'"},
      {{"export", "--solver=scipy", "--", "-m.mod"}, 0, Stream::out, "# The HiGHS back end"},
      {{"export", "-o", "m.py", "--", "-m.mod"}, 0, Stream::out, ""},
      {{"parse", "--", "--help"}, 1, Stream::err, "zendro parse: cannot read --help"},
      {{"parse", "--", "-m.mod", "--"}, 1, Stream::err, "zendro parse: cannot read --"},
  });
  EXPECT_NE(read_text_file(path("m.py")).find("import gurobipy as gp"), std::string::npos);
}

TEST_F(ZendroCommandLine, ADashForTheProgramFileWritesItToStandardOutput) {
  const std::vector<std::string> files_before = file_names();
  expect_cases({
      {{"export", "plain.mod", "-o", "-"}, 0, Stream::out, "import gurobipy as gp"},
      {{"export", "plain.mod", "--solver=scipy", "-o", "-"},
       0,
       Stream::out,
       "# The HiGHS back end"},
  });
  EXPECT_EQ(file_names(), files_before);
}

TEST_F(ZendroCommandLine, LongOptionsTakeTheirValueAfterAnEqualsSign) {
  expect_cases({
      {{"export", "ext.mod", "ext.dat", "--solver=scipy"}, 0, Stream::out, "# The HiGHS back end"},
      {{"export", "plain.mod", "--solver=gurobi", "-o", "out.py"}, 0, Stream::out, ""},
  });
  const std::string program = read_text_file(path("out.py"));
  EXPECT_NE(program.find("import gurobipy as gp"), std::string::npos);
  EXPECT_EQ(program.find("# The HiGHS back end"), std::string::npos);
}

TEST_F(ZendroCommandLine, FailedWorkKeepsItsMessageAndExitsOne) {
  expect_cases({
      {{"parse", "absent.mod"},
       1,
       Stream::err,
       "zendro parse: cannot read absent.mod: No such file or directory\n"},
      {{"parse", "broken.mod"}, 1, Stream::err, "model: Parser Error on line 2: "},
      // The model parses, the data does not: nothing reaches standard output.
      {{"parse", "ext.mod", "broken.dat"}, 1, Stream::err, "data: Parser Error on line 2: "},
      {{"parse", "ext.mod", "absent.dat"}, 1, Stream::err, "cannot read absent.dat"},
      {{"export", "broken.mod"},
       1,
       Stream::err,
       "zendro export: Parser Error on line 2 of model file 'broken.mod'"},
      {{"export", "ext.mod"},
       1,
       Stream::err,
       "zendro export: Semantic Error on line 1 of model file 'ext.mod': Parameter 'n' declared "
       "with '= ...' in .mod but not found in .dat file.\n"},
  });
}

TEST_F(ZendroCommandLine, OutputThatCannotBeWrittenFailsWithTheFileNamed) {
  const std::string to_full = "exec \"$0\" \"$@\" > /dev/full";
  const std::string lost = "cannot write standard output: No space left on device\n";
  const struct {
    std::vector<std::string> args;
    std::string message;
  } cases[] = {
      {{"export", "ext.mod", "ext.dat"}, "zendro export: " + lost},
      {{"export", "ext.mod", "ext.dat", "--solver=scipy"}, "zendro export: " + lost},
      {{"parse", "ext.mod", "ext.dat"}, "zendro parse: " + lost},
      {{"export", "--help"}, "zendro export: " + lost},
      {{"--version"}, "zendro: " + lost},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.args.front() + " " + c.args.back());
    const ProcessResult result = run_in_shell(to_full, c.args);
    EXPECT_TRUE(result.exited_with(1)) << result.describe_end();
    EXPECT_EQ(result.err, c.message);
  }
  const ProcessResult into_device = run({"export", "plain.mod", "-o", "/dev/full"});
  EXPECT_TRUE(into_device.exited_with(1)) << into_device.describe_end();
  EXPECT_EQ(into_device.err, "zendro export: cannot write /dev/full: No space left on device\n");
  const ProcessResult through_descriptor =
      run_in_shell(to_full, {"export", "plain.mod", "-o", "/dev/stdout"});
  EXPECT_TRUE(through_descriptor.exited_with(1)) << through_descriptor.describe_end();
  EXPECT_EQ(through_descriptor.err,
            "zendro export: cannot write /dev/stdout: No space left on device\n");
}

// A file size limit makes writes past it fail as a full disk does: the program ignores the
// limit's signal, which would end it, and reports EFBIG.
TEST_F(ZendroCommandLine, AProgramFileCutShortLeavesTheOldFileOrNone) {
  const std::string small_disk = "trap - XFSZ; ulimit -f 4; exec \"$0\" \"$@\"";
  const std::string to_file = "trap - XFSZ; ulimit -f 4; exec \"$0\" \"$@\" > out.txt";
  write("old.py", "# the program exported before\n");
  write("out.txt", "");
  const std::vector<std::string> files_before = file_names();
  const std::vector<std::string> export_scipy{"export", "ext.mod", "ext.dat", "--solver=scipy"};
  const struct {
    std::string script;
    std::string output;
    std::string message;
  } cases[] = {
      {small_disk, "old.py", "zendro export: cannot write old.py: File too large\n"},
      {small_disk, "new.py", "zendro export: cannot write new.py: File too large\n"},
      {to_file, "-", "zendro export: cannot write standard output: File too large\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.script + " -o " + c.output);
    std::vector<std::string> args = export_scipy;
    args.insert(args.end(), {"-o", c.output});
    const ProcessResult result = run_in_shell(c.script, args);
    EXPECT_TRUE(result.exited_with(1)) << result.describe_end();
    EXPECT_EQ(result.err, c.message);
    EXPECT_EQ(file_names(), files_before);
  }
  EXPECT_EQ(read_text_file(path("old.py")), "# the program exported before\n");
}

TEST_F(ZendroCommandLine, AProgramFileReplacedWholeKeepsItsPermissionsAndLinks) {
  write("old.py", "# the program exported before\n");
  ASSERT_EQ(::chmod(path("old.py").c_str(), 0640), 0);
  std::filesystem::create_symlink("old.py", path("link.py"));
  const ProcessResult result = run({"export", "plain.mod", "-o", "link.py"});
  EXPECT_TRUE(result.exited_with(0)) << result.describe_end() << result.err;
  EXPECT_TRUE(std::filesystem::is_symlink(path("link.py")));
  EXPECT_NE(read_text_file(path("old.py")).find("import gurobipy as gp"), std::string::npos);
  struct stat info {};
  ASSERT_EQ(::stat(path("old.py").c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 07777, 0640U);
}

// A FILE that is no regular file by its own name is written in place, as standard output is:
// through the descriptor a redirection opened, so its appending is kept.
TEST_F(ZendroCommandLine, AProgramFileThatIsNoRegularFileIsWrittenInPlace) {
  const std::string program = run({"export", "plain.mod"}).out;
  ASSERT_NE(program.find("import gurobipy as gp"), std::string::npos);
  const std::string header = "header\n";
  const std::string export_to = "echo header > log.txt; exec \"$0\" \"$@\" ";
  const struct {
    std::string script; // "$@" is `export plain.mod -o`, the script names the file
    std::string log;    // what log.txt holds after
  } cases[] = {
      {export_to + "/dev/stdout >> log.txt", header + program},
      {export_to + "/dev/stderr 2>> log.txt", header + program},
      {export_to + "/dev/fd/3 3>> log.txt", header + program},
      {export_to + "/proc/self/fd/3 3>> log.txt", header + program},
      {export_to + "/dev/null >> log.txt", header},
      {"echo header > log.txt; mkfifo fifo; cat fifo >> log.txt & \"$0\" \"$@\" fifo; s=$?; "
       "wait; rm fifo; exit $s",
       header + program},
      // Another process's descriptor.
      {"echo header > log.txt; sleep 1000 3>> log.txt & while [ ! -e /proc/$!/fd/3 ]; do "
       "sleep 0.01; done; \"$0\" \"$@\" /proc/$!/fd/3; s=$?; kill $!; exit $s",
       header + program},
      // A regular file is replaced.
      {export_to + "log.txt", program},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.script);
    const ProcessResult result = run_in_shell(c.script, {"export", "plain.mod", "-o"});
    EXPECT_TRUE(result.exited_with(0)) << result.describe_end() << result.err;
    const std::string log = read_text_file(path("log.txt"));
    EXPECT_TRUE(log == c.log) << "log.txt begins " << log.substr(0, 30);
  }
}

// `-o FILE` writes FILE as the shell's `>` does: a regular file of one name is replaced whole
// and keeps its owner, group and mode; where it cannot be replaced so, it is written in place;
// what the shell refuses is refused, with the shell's reason, and left as it was.
TEST_F(ZendroCommandLine, AProgramFileIsWrittenWhereTheShellWouldWriteIt) {
  if (!nobody_reaches_the_folder())
    GTEST_SKIP() << "needs root, setpriv and a temporary folder the user nobody can enter";
  const std::string program = run({"export", "plain.mod"}).out;
  ASSERT_NE(program.find("import gurobipy as gp"), std::string::npos);
  const std::string old = "old\n";
  constexpr uid_t kNobody = 65534;
  const std::string long_name(255, 'n');
  const mode_t mask = ::umask(0);
  ::umask(mask);
  const struct {
    std::string name;   // the case's folder
    std::string setup;  // the shell's commands that make the folder's files, as root
    std::string output; // FILE, in the case's folder
    bool as_nobody;
    std::string message; // standard error; empty when the export succeeds
    std::string look_at; // a file of the folder after the export, if any
    std::string text;    // what it holds
    uid_t owner;         // its owner and group
    mode_t mode;         // its permissions
    std::string listing; // the folder's names after, by a space: no temporary file left
  } cases[] = {
      {"others-file", "echo old > out; chown 65534:65534 out; chmod 640 out", "out", false, "",
       "out", program, kNobody, 0640, "out"},
      {"set-user-id", "echo old > out; chown 65534:65534 out; chmod 4755 out", "out", false, "",
       "out", program, kNobody, 04755, "out"},
      {"owner-not-given", "chmod 777 .; echo old > out; chmod 666 out", "out", true, "", "out",
       program, 0, 0666, "out"},
      {"hard-links", "echo old > out; chmod 644 out; ln out other", "out", false, "", "other",
       program, 0, 0644, "other out"},
      {"read-only", "echo old > out; chmod 444 out; chown -R 65534:65534 .", "out", true,
       "zendro export: cannot write read-only/out: Permission denied\n", "out", old, kNobody, 0444,
       "out"},
      {"read-only-to-root", "echo old > out; chmod 444 out", "out", false, "", "out", program, 0,
       0444, "out"},
      {"closed-folder", "chmod 755 .; echo old > out; chmod 644 out; chown 65534:65534 out", "out",
       true, "", "out", program, kNobody, 0644, "out"},
      {"sticky-folder", "chmod 1777 .; echo old > out; chmod 666 out", "out", true, "", "out",
       program, 0, 0666, "out"},
      {"long-name", "echo old > " + long_name + "; chmod 600 " + long_name, long_name, false, "",
       long_name, program, 0, 0600, long_name},
      {"dangling-link", "ln -s target out", "out", false, "", "target", program, 0, 0666 & ~mask,
       "out target"},
      {"link-loop", "ln -s back out; ln -s out back", "out", false,
       "zendro export: cannot write link-loop/out: Too many levels of symbolic links\n", "", "", 0,
       0, "back out"},
      // out, l1, ..., l40: one link more than the kernel follows.
      {"chain-of-41",
       "echo old > end; chmod 644 end; ln -s end l40; for i in $(seq 39 -1 1); do "
       "ln -s l$((i + 1)) l$i; done; ln -s l1 out",
       "out", false,
       "zendro export: cannot write chain-of-41/out: Too many levels of symbolic links\n", "end",
       old, 0, 0644, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const ProcessResult setup = run_in_shell("mkdir \"$1\" && cd \"$1\" && " + c.setup, {c.name});
    ASSERT_TRUE(setup.exited_with(0)) << setup.err;
    const std::vector<std::string> args{"export", "plain.mod", "-o", c.name + "/" + c.output};
    const ProcessResult result = c.as_nobody ? run_as_nobody(args) : run(args);
    EXPECT_TRUE(result.exited_with(c.message.empty() ? 0 : 1)) << result.describe_end();
    EXPECT_EQ(result.err, c.message);
    if (!c.listing.empty()) {
      std::vector<std::string> names;
      for (const auto& entry : std::filesystem::directory_iterator(path(c.name)))
        names.push_back(entry.path().filename().string());
      std::ranges::sort(names);
      std::string listing;
      for (const std::string& name : names)
        listing += (listing.empty() ? "" : " ") + name;
      EXPECT_EQ(listing, c.listing);
    }
    if (c.look_at.empty())
      continue;
    const std::string file = path(c.name + "/" + c.look_at);
    struct stat info {};
    if (::stat(file.c_str(), &info) != 0) {
      ADD_FAILURE() << c.look_at << " is missing";
      continue;
    }
    const std::string text = read_text_file(file);
    EXPECT_TRUE(text == c.text) << c.look_at << " begins " << text.substr(0, 30);
    EXPECT_EQ(info.st_uid, c.owner);
    EXPECT_EQ(info.st_gid, c.owner);
    EXPECT_EQ(info.st_mode & 07777, c.mode);
  }
}

// A file whose user.* attributes its user may not read (mode 200) cannot have them copied onto
// a new file: it is written in place, as the shell writes it, and keeps them.
TEST_F(ZendroCommandLine, AProgramFileWhoseAttributesCannotBeReadIsWrittenInPlace) {
  if (!nobody_reaches_the_folder())
    GTEST_SKIP() << "needs root, setpriv and a temporary folder the user nobody can enter";
  const ProcessResult setup = run_in_shell(
      "mkdir open && chmod 777 open && echo old > open/out && chown 65534:65534 open/out && "
      "chmod 200 open/out",
      {});
  ASSERT_TRUE(setup.exited_with(0)) << setup.err;
  const std::string file = path("open/out");
  if (::setxattr(file.c_str(), "user.origin", "kept", 4, 0) != 0)
    GTEST_SKIP() << "the temporary folder's file system keeps no user attributes";
  const ProcessResult result = run_as_nobody({"export", "plain.mod", "-o", "open/out"});
  EXPECT_TRUE(result.exited_with(0)) << result.describe_end() << result.err;
  EXPECT_NE(read_text_file(file).find("import gurobipy as gp"), std::string::npos);
  char origin[16] = {};
  EXPECT_EQ(::getxattr(file.c_str(), "user.origin", origin, sizeof origin), 4);
  EXPECT_STREQ(origin, "kept");
}

// The reader's cap, tested with small caps on endless files and pipes beside the reader, holds
// at its full size here: 256 MiB are read before the export gives up.
TEST_F(ZendroCommandLine, AnEndlessInputEndsWithAnErrorNamingIt) {
  const ProcessResult result = run({"export", "/dev/zero"});
  EXPECT_TRUE(result.exited_with(1)) << result.describe_end();
  EXPECT_EQ(result.err, "zendro export: /dev/zero is larger than 268435456 bytes\n");
}

// Suites that run a program in Python.
using PythonZendroCommandLine = ZendroCommandLine;

TEST_F(PythonZendroCommandLine, SolveTakesTheDataFileOnlyWhenTheModelDeclaresExternalData) {
  expect_cases({
      {{"solve", "plain.mod", "--solver=scipy"}, 0, Stream::out, "Objective: 4.0\n"},
      {{"solve", "ext.mod", "ext.dat", "--solver", "scipy", "--time-limit=60"},
       0,
       Stream::out,
       "Objective: 3.0\n"},
      {{"solve", "--json", "plain.mod", "--solver=scipy"},
       0,
       Stream::out,
       "{\"status\": \"OPTIMAL\", \"objective_value\": 4.0"},
      {{"solve", "ext.mod", "--solver=scipy"},
       1,
       Stream::err,
       "zendro solve: Semantic Error on line 1 of model file 'ext.mod': Parameter 'n' declared "
       "with '= ...' in .mod but not found in .dat file.\n"},
      {{"solve", "absent.mod", "--solver=scipy"},
       1,
       Stream::err,
       "zendro solve: Cannot read model file 'absent.mod': No such file or directory\n"},
  });
}

} // namespace
} // namespace zendro
