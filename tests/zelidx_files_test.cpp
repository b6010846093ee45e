// SPDX-License-Identifier: MIT
// zelidx and the files around it: what -o may replace and how, inputs that
// are not regular files, indexes among the inputs, files that change while
// they are read, and a full disk or exhausted memory, each with its message
// and exit code.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <filesystem>
#include <functional>
#include <iostream>
#include <string>
#include <vector>

#include "support/address_space.h"
#include "support/zelidx_run.h"
#include "zelidx/input_files.h"
#include "zelidx/pending_file.h"
#include "zelidx/zelidx.h"
#include "zelutils/dynbset.h"

namespace {

namespace fs = std::filesystem;
using zelidx::testing::ExpectFailure;
using zelidx::testing::Failure;
using zelidx::testing::ReadBytes;
using zelidx::testing::Result;
using zelidx::testing::RunTool;
using zelidx::testing::WriteBytes;

// Runs the tool against real files in a folder of the test's own and compares three things: the
// exit code, the message, and what lies in the folder afterwards. Each test starts from SetUp's
// text and the index built from it, so a test can also show that a refused or failed build left
// the old index alone. Cases that need a killed process, a file size limit or a memory limit run
// in a forked child, because such limits hold for a whole process and would spoil the tests that
// follow. Exit codes tell the failing side apart: 3 for an input, 4 for an index being read, 5 for
// the output, 6 for a build that finished with a warning.
mode_t ModeOf(const fs::path& path) {
  struct stat status {};
  // lstat does not follow links, so a symbolic link reports its own type; with stat, the checks
  // that a link survived a build would see the target instead.
  EXPECT_EQ(lstat(path.c_str(), &status), 0) << path;
  return status.st_mode;
}

// The names in folder, sorted.
std::vector<std::string> Listing(const fs::path& folder) {
  std::vector<std::string> names;
  for (const fs::directory_entry& entry : fs::directory_iterator(folder))
    names.push_back(entry.path().filename().string());
  // directory_iterator promises no order, so the names are sorted before they are compared with a
  // fixed list. A name that starts with '.' comes before names that start with a letter.
  std::sort(names.begin(), names.end());
  return names;
}

// The id of a process that has ended.
pid_t EndedProcess() {
  const pid_t child = fork();
  // _exit leaves without running the exit handlers or flushing the buffers that the child copied
  // from the test program.
  if (child == 0) _exit(0);
  // Until it is waited for, an ended child still holds its process id; after this the id belongs
  // to no process, which is what callers need.
  waitpid(child, nullptr, 0);
  return child;
}

// A folder with a text and an index of it.
class FilesTest : public zelidx::testing::ZelidxTest {
 protected:
  void SetUp() override {
    ZelidxTest::SetUp();
    text_ = Path("a.txt").string();
    index_ = Path("index").string();
    WriteBytes(text_, "alpha beta");
    // A fatal failure in SetUp keeps googletest from running the test body, so no test works on an
    // index that was never built.
    ASSERT_EQ(RunTool({"build", "-o", index_, text_}).code, 0);
  }

  // A character device like the system's /dev/zero, made in the folder;
  // only root may make one.
  bool MakeZeroDevice(const fs::path& path) const {
    // Gives false when the node cannot be made; callers then skip the test or leave out only the
    // device case.
    return mknod(path.c_str(), S_IFCHR | 0600, makedev(1, 5)) == 0;
  }

  std::string text_;
  std::string index_;
};

// ---- What -o may replace ----

TEST_F(FilesTest, RefusesAnOutputThatIsNotARegularFile) {
  ASSERT_EQ(mkfifo(Path("fifo").c_str(), 0600), 0);
  fs::create_directory(Path("folder"));
  // The link's own type would pass for neither case: the expected message names the FIFO it leads
  // to, so the refusal has to look through the link.
  fs::create_symlink(Path("fifo"), Path("link-to-fifo"));
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"fifo", "it is a FIFO, not a regular file"},
      {"folder", "it is a directory"},
      {"link-to-fifo", "it is a FIFO, not a regular file"},
  };
  for (const auto& [name, why] : cases) {
    ExpectFailure(RunTool({"build", "-o", Path(name).string(), text_}),
                  {5, "cannot write '" + Path(name).string() + "': " + why});
  }
  // A build that put its result in place by renaming would turn these into regular files; each
  // must still be what it was, the link included.
  EXPECT_TRUE(S_ISFIFO(ModeOf(Path("fifo"))));
  EXPECT_TRUE(S_ISDIR(ModeOf(Path("folder"))));
  EXPECT_TRUE(S_ISLNK(ModeOf(Path("link-to-fifo"))));
}

TEST_F(FilesTest, RefusesAnOutputThatIsADevice) {
  if (!MakeZeroDevice(Path("zero"))) GTEST_SKIP() << "only root may make a device node";
  ExpectFailure(RunTool({"build", "-o", Path("zero").string(), text_}),
                {5, "cannot write '" + Path("zero").string() +
                        "': it is a character device, not a regular file"});
  EXPECT_TRUE(S_ISCHR(ModeOf(Path("zero"))));
}

TEST_F(FilesTest, ReplacesTheFileASymbolicLinkLeadsTo) {
  // The target is relative and counts from the link's own folder, so this leads to index_; the
  // link below has a full path to a file that does not exist yet.
  fs::create_symlink("index", Path("link"));
  fs::create_symlink(Path("new-index"), Path("link-to-nothing-yet"));
  WriteBytes(Path("b.txt"), "gamma");
  ASSERT_EQ(RunTool({"build", "-o", Path("link").string(), Path("b.txt").string()}).code, 0);
  ASSERT_EQ(RunTool({"build", "-o", Path("link-to-nothing-yet").string(), text_}).code, 0);

  // Both links must still be links, and the queries below open the targets by their own names,
  // which shows that the new indexes went to the targets.
  EXPECT_TRUE(S_ISLNK(ModeOf(Path("link"))));
  EXPECT_TRUE(S_ISLNK(ModeOf(Path("link-to-nothing-yet"))));
  EXPECT_EQ(RunTool({"query", index_, "gamma"}).out, Path("b.txt").string() + "\n");
  EXPECT_EQ(RunTool({"query", Path("new-index").string(), "alpha"}).out, text_ + "\n");
}

TEST_F(FilesTest, KeepsThePermissionBitsOfTheIndexItReplaces) {
  // 0444 has no write bit at all: such an index is still replaced, and its successor is read-only
  // again.
  for (const mode_t mode : {mode_t{0600}, mode_t{0640}, mode_t{0444}}) {
    ASSERT_EQ(chmod(index_.c_str(), mode), 0);
    ASSERT_EQ(RunTool({"build", "-o", index_, text_}).code, 0);
    // The mask 07777 drops the file type from st_mode and keeps the permission, set-id and sticky
    // bits.
    EXPECT_EQ(ModeOf(index_) & 07777, mode);
  }
  // A new index gets the bits of a new file.
  const mode_t mask = umask(022);
  ASSERT_EQ(RunTool({"build", "-o", Path("new").string(), text_}).code, 0);
  // The umask belongs to the whole process, so the earlier value is put back for the tests that
  // follow.
  umask(mask);
  // A new file asks for 0666, and the umask 022 takes the write bit from group and others: 0666 &
  // ~022 = 0644.
  EXPECT_EQ(ModeOf(Path("new")) & 07777, 0644u);
}

TEST_F(FilesTest, RemovesOnlyTheTemporaryFilesOfBuildsThatEnded) {
  // The index lies in the folder it indexes, beside what a killed build
  // left (an index's start, then nothing) and what a running one is writing.
  const fs::path texts = Path("texts");
  fs::create_directory(texts);
  WriteBytes(texts / "a.txt", "alpha");
  const std::string index = (texts / "index").string();
  // The number in the name is the id of the process that writes the file. An id without a process
  // marks the file as left behind.
  const std::string stale = ".index.zelidx-tmp-" + std::to_string(EndedProcess()) + "-Xa81Qz";
  // The parent of the test program is alive while the test runs, so this file counts as being
  // written and must stay.
  const std::string running = ".index.zelidx-tmp-" + std::to_string(getppid()) + "-Zq18aX";
  // The length is given so that exactly these eight bytes are written: six letters, 0x1A and the
  // line feed.
  WriteBytes(texts / stale, std::string("ZELIDX\x1A\n", 8));
  // The content is ordinary text and would yield words if it were read, so the file has to be
  // recognized by its name.
  WriteBytes(texts / running, "words being written");

  // Both temporary names begin with a dot; --hidden asks for such files too, so the running
  // build's file is met as an input and has to be skipped with a message.
  const Result built = RunTool({"build", "--hidden", "-o", index, texts.string()});
  ASSERT_EQ(built.code, 0) << built.err;
  EXPECT_NE(built.err.find("zelidx: removed '" + (texts / stale).string() +
                           "', left behind by an interrupted build"),
            std::string::npos)
      << built.err;
  EXPECT_NE(built.err.find("zelidx: skipping '" + (texts / running).string() +
                           "': it is the temporary file of a zelidx build"),
            std::string::npos)
      << built.err;
  EXPECT_NE(built.out.find("indexed 1 document (1 file"), std::string::npos) << built.out;
  // The stale file is gone, the running one is untouched and sorts first because of its dot.
  EXPECT_EQ(Listing(texts), (std::vector<std::string>{running, "a.txt", "index"}));
}

TEST_F(FilesTest, ATemporaryNameIsUsedOnlyWhileTheIndexIsWritten) {
  // The switch holds for the whole process, so it is turned off again right after the build,
  // before a failed check could matter to another test.
  zelidx::PendingFile::UseTemporaryNamesForTesting(true);
  WriteBytes(Path("b.txt"), "gamma");
  const Result built = RunTool({"build", "-o", index_, Path("b.txt").string()});
  zelidx::PendingFile::UseTemporaryNamesForTesting(false);
  EXPECT_EQ(built.code, 0) << built.err;
  EXPECT_EQ(RunTool({"query", index_, "gamma"}).out, Path("b.txt").string() + "\n");
  // The exact listing shows that no temporary name outlived the build.
  EXPECT_EQ(Listing(folder_), (std::vector<std::string>{"a.txt", "b.txt", "index"}));
}

TEST_F(FilesTest, TheNextBuildRemovesWhatAKilledOneLeft) {
  // A build killed while it writes under a temporary name.
  const pid_t child = fork();
  // The switch is set in the child's copy of the memory only; the parent goes on with its own
  // setting.
  if (child == 0) {
    zelidx::PendingFile::UseTemporaryNamesForTesting(true);
    zelidx::PendingFile pending(index_);
    pending.Output().sputn("ZELIDX\x1A\n", 8);
    // Pushes the eight bytes out of the stream's buffer, so that they are in the file before the
    // process dies.
    pending.Output().pubsync();
    // SIGKILL cannot be caught and no destructor runs, so pending gets no chance to remove its
    // file.
    raise(SIGKILL);
  }
  int status = 0;
  waitpid(child, &status, 0);
  // Had the child ended in any other way, its leftover would prove nothing about killed builds.
  ASSERT_TRUE(WIFSIGNALED(status));
  std::vector<std::string> left = Listing(folder_);
  // The text, the index and the leftover; the leftover's dot puts it in front.
  ASSERT_EQ(left.size(), 3u);
  const std::string stale = left.front();
  // The dash after the id keeps a longer id from matching: for child 123 the name may not go on as
  // 1234. The characters after the dash differ from run to run and are not checked.
  EXPECT_TRUE(stale.starts_with(".index.zelidx-tmp-" + std::to_string(child) + "-")) << stale;

  // No --hidden this time: the leftover is removed all the same. The index lies in the indexed
  // folder too and is not counted as a document.
  const Result rebuilt = RunTool({"build", "-o", index_, folder_.string()});
  EXPECT_EQ(rebuilt.code, 0) << rebuilt.err;
  EXPECT_NE(rebuilt.err.find("zelidx: removed '" + Path(stale).string() +
                             "', left behind by an interrupted build"),
            std::string::npos)
      << rebuilt.err;
  EXPECT_NE(rebuilt.out.find("indexed 1 document (1 file"), std::string::npos) << rebuilt.out;
  EXPECT_EQ(Listing(folder_), (std::vector<std::string>{"a.txt", "index"}));
}

// ---- Indexes among the inputs ----

TEST_F(FilesTest, NeverIndexesAnIndexAndSaysSo) {
  const fs::path texts = Path("texts");
  fs::create_directory(texts);
  WriteBytes(texts / "a.txt", "alpha");
  // A real index under the name of a text, so only its content can give it away.
  fs::copy_file(index_, texts / "other-index.txt");
  const std::string index = (texts / "index").string();
  // The first build puts an index into the folder, so that the second one meets the file it is
  // about to replace among its inputs.
  ASSERT_EQ(RunTool({"build", "-o", index, texts.string()}).code, 0);

  const Result rebuilt = RunTool({"build", "-o", index, texts.string()});
  ASSERT_EQ(rebuilt.code, 0) << rebuilt.err;
  EXPECT_NE(rebuilt.err.find("zelidx: skipping '" + index + "': it is the index being written"),
            std::string::npos)
      << rebuilt.err;
  EXPECT_NE(rebuilt.err.find("zelidx: skipping '" + (texts / "other-index.txt").string() +
                             "': it is a zelidx index"),
            std::string::npos)
      << rebuilt.err;
  EXPECT_NE(rebuilt.out.find("indexed 1 document (1 file"), std::string::npos) << rebuilt.out;
}

// ---- Inputs that are not regular files ----

TEST_F(FilesTest, RefusesInputsThatAreNeitherRegularFilesNorFolders) {
  // Neither blocks: a FIFO without a writer, a device that never ends.
  ASSERT_EQ(mkfifo(Path("fifo").c_str(), 0600), 0);
  // Opening a FIFO for reading normally waits for a writer, and none ever comes here: a build that
  // did so would hang this test instead of failing it.
  ExpectFailure(
      RunTool({"build", "-o", index_, Path("fifo").string()}),
      {3, "cannot read '" + Path("fifo").string() + "': it is a FIFO, not a regular file"});
  if (MakeZeroDevice(Path("zero")))
    ExpectFailure(RunTool({"build", "-o", index_, Path("zero").string()}),
                  {3, "cannot read '" + Path("zero").string() +
                          "': it is a character device, not a regular file"});
  // Inside a folder they are skipped.
  const fs::path texts = Path("texts");
  fs::create_directory(texts);
  WriteBytes(texts / "a.txt", "alpha");
  ASSERT_EQ(mkfifo((texts / "fifo").c_str(), 0600), 0);
  // Named on the command line such a file is an error; met inside a folder it is passed over and
  // the build still ends with 0.
  const Result built = RunTool({"build", "-o", index_, texts.string()});
  EXPECT_EQ(built.code, 0) << built.err;
  EXPECT_NE(built.out.find("indexed 1 document (1 file"), std::string::npos) << built.out;
}

TEST_F(FilesTest, RefusesAnIndexThatIsNotARegularFile) {
  ASSERT_EQ(mkfifo(Path("fifo").c_str(), 0600), 0);
  const std::string fifo = Path("fifo").string();
  // The message is the one for inputs, but the code is 4, as the file was to be read as an index.
  const Failure refused{4, "cannot read '" + fifo + "': it is a FIFO, not a regular file"};
  ExpectFailure(RunTool({"query", fifo, "alpha"}), refused);
  ExpectFailure(RunTool({"stats", fifo}), refused);
  if (MakeZeroDevice(Path("zero")))
    ExpectFailure(RunTool({"stats", Path("zero").string()}),
                  {4, "cannot read '" + Path("zero").string() +
                          "': it is a character device, not a regular file"});
}

// ---- Files that change while they are read ----

TEST_F(FilesTest, WarnsOfAFileThatChangesWhileItIsRead) {
  // The word alpha stands at the very end, after 200000 other bytes, so the last query of the test
  // finds it only if the file was read that far.
  WriteBytes(Path("growing.txt"), std::string(200000, 'x') + " alpha");
  // Files may be read on several threads at once.
  std::atomic<bool> appended = false;
  zelidx::InputFile::SetReadHookForTesting([&](const std::string& path) {
    // exchange returns the earlier value, so just one call gets past this line, even if the hook
    // runs several times or on several threads.
    if (path != Path("growing.txt").string() || appended.exchange(true)) return;
    // The temporary stream closes at the end of the statement, so the added bytes have reached the
    // file when the hook returns.
    std::ofstream(path, std::ios::app) << " omega";
  });
  const Result built = RunTool({"build", "-o", index_, text_, Path("growing.txt").string()});
  // The hook holds references to locals of this test and must be gone before they are.
  zelidx::InputFile::SetReadHookForTesting({});
  EXPECT_EQ(built.code, 6);
  EXPECT_NE(built.err.find("zelidx: warning: '" + Path("growing.txt").string() +
                           "' changed while it was read"),
            std::string::npos)
      << built.err;
  // The index was written all the same.
  EXPECT_EQ(RunTool({"query", index_, "alpha"}).out,
            text_ + "\n" + Path("growing.txt").string() + "\n");
}

// ---- Failures of the system, in a child process ----

struct ChildResult {
  int code;  // the exit code, or 128 + the signal that ended it
  std::string err;
};

// Runs body in a child process whose standard error goes to errFile.
ChildResult RunInChild(const fs::path& errFile, const std::function<int()>& body) {
  // Output still in the buffers would be copied by fork and could come out twice, once from each
  // process.
  std::cout.flush();
  std::cerr.flush();
  const pid_t child = fork();
  if (child == 0) {
    // O_TRUNC lets a test use the same file for several children: each starts with an empty one.
    const int fd = open(errFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    dup2(fd, STDERR_FILENO);
    // What body returns becomes the exit code; _exit keeps the child from going on with the
    // remaining tests.
    _exit(body());
  }
  int status = 0;
  waitpid(child, &status, 0);
  // A child ended by signal 9 gives 128 + 9 = 137, so a crash is not taken for one of the tool's
  // own codes.
  const int code = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  return {code, ReadBytes(errFile)};
}

// Runs the tool on the process's real streams. Inside RunInChild its messages thereby land in
// errFile, and its return value becomes the child's exit code.
int RunToolOnTheConsole(const std::vector<std::string>& args) {
  zelidx::Console console{std::cout, std::cerr, false};
  return zelidx::RunZelidx(args, console);
}

TEST_F(FilesTest, AFullDiskIsReportedWithTheSystemsReason) {
  // Twelve different words make an index larger than the 100 bytes allowed below.
  WriteBytes(Path("b.txt"), "gamma delta epsilon zeta eta theta iota kappa lambda mu nu xi");
  const std::string before = ReadBytes(index_);
  // The file size limit fails the write as a full disk would, with a reason.
  const ChildResult result = RunInChild(Path("err"), [&] {
    // By default SIGXFSZ ends the process; ignored, it lets the write fail with EFBIG, whose text
    // is "File too large".
    signal(SIGXFSZ, SIG_IGN);
    const rlimit limit{100, 100};
    // The limit holds for each file the child writes, its standard error included, so the message
    // looked for below has to fit into 100 bytes.
    setrlimit(RLIMIT_FSIZE, &limit);
    return RunToolOnTheConsole({"build", "-o", index_, Path("b.txt").string()});
  });
  EXPECT_EQ(result.code, 5) << result.err;
  EXPECT_NE(result.err.find("zelidx: cannot write '" + index_ + "': File too large"),
            std::string::npos)
      << result.err;
  // The old index is intact byte for byte, and the listing shows no half-written file beside it.
  EXPECT_EQ(ReadBytes(index_), before);
  EXPECT_EQ(Listing(folder_), (std::vector<std::string>{"a.txt", "b.txt", "err", "index"}));
}

TEST_F(FilesTest, RunningOutOfMemoryEndsWithAMessageAndExitCode1) {
  if (!zel::testing::kCanLimitAddressSpace) GTEST_SKIP() << "the sanitizer needs the address space";
  // In the library: a window of 2^26 chunks, 256 MiB.
  const ChildResult library = RunInChild(Path("err"), [] {
    zelidx::InstallOutOfMemoryHandlers();
    // 64 MiB is a quarter of what the set below asks for. The handlers are installed first, so
    // they are in place when the allocation fails.
    zel::testing::LimitAddressSpace(64 << 20);
    zel::TDynamicBitset huge;
    // The first and the last position together stretch the window over the whole range: 2^26
    // chunks of 4 bytes are 256 MiB.
    huge.set(0, true).set(zel::TDynamicBitset::MaxPosition - 1, true);
    // Reached only if the memory was granted after all; the 0 then fails the check for code 1.
    return 0;
  });
  EXPECT_EQ(library.code, 1);
  // Compared whole, so the message has to be the only thing printed.
  EXPECT_EQ(library.err, "zelidx: out of memory\n");

  // In the tool: a build of a million distinct words.
  std::string words;
  // The words run from w0 to w999999; with their spaces they make a text of 7,888,890 bytes.
  for (int i = 0; i < 1000000; ++i) words.append("w").append(std::to_string(i)).append(" ");
  WriteBytes(Path("words.txt"), words);
  const ChildResult tool = RunInChild(Path("err"), [&] {
    zelidx::InstallOutOfMemoryHandlers();
    zel::testing::LimitAddressSpace(32 << 20);
    return RunToolOnTheConsole(
        {"build", "-o", Path("words-index").string(), Path("words.txt").string()});
  });
  EXPECT_EQ(tool.code, 1);
  EXPECT_EQ(tool.err, "zelidx: out of memory\n");
}

}  // namespace
