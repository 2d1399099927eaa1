/*
 * Starts a child process with a merged environment and its output redirected to files, then tracks
 * it by polling. Running() collects the exit status without blocking and stores it through Reap();
 * Wait() repeats that until a deadline. Once status_ is set the pid has been reaped, so neither
 * Running() nor the destructor uses it again.
 */
#include "player_process.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fstream>
#include <sstream>

extern char** environ;

namespace vel::testing {

namespace {

std::string ReadAll(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

// Numbers the output files, so children sharing one `dir` do not overwrite each other's:
// process1.out, process2.out.
int Counter() {
  static int n = 0;
  return ++n;
}

}  // namespace

PlayerProcess::PlayerProcess(const std::string& program, const std::vector<std::string>& args,
                             const std::map<std::string, std::string>& env, const std::filesystem::path& dir) {
  const int n = Counter();
  out_ = dir / ("process" + std::to_string(n) + ".out");
  err_ = dir / ("process" + std::to_string(n) + ".err");

  std::map<std::string, std::string> vars;
  for (char** e = environ; *e != nullptr; ++e) {
    const std::string entry = *e;
    const auto eq = entry.find('=');
    // Splits at the first '=' only: "A=b=c" gives A the value "b=c".
    if (eq != std::string::npos) vars[entry.substr(0, eq)] = entry.substr(eq + 1);
  }
  for (const auto& [k, v] : env) {
    if (v.empty()) {
      vars.erase(k);
    } else {
      vars[k] = v;
    }
  }
  std::vector<std::string> envStrings;
  for (const auto& [k, v] : vars) envStrings.push_back(k + "=" + v);
  std::vector<char*> envp;
  // Pointers are taken only once envStrings is complete; a later push_back could reallocate and
  // leave them dangling.
  for (std::string& s : envStrings) envp.push_back(s.data());
  envp.push_back(nullptr);

  std::vector<std::string> argStrings{program};
  argStrings.insert(argStrings.end(), args.begin(), args.end());
  std::vector<char*> argv;
  for (std::string& s : argStrings) argv.push_back(s.data());
  argv.push_back(nullptr);

  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, out_.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, err_.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  pid_t pid = 0;
  // On failure pid_ stays 0, which Running() and the destructor take as no child.
  if (posix_spawn(&pid, program.c_str(), &actions, nullptr, argv.data(), envp.data()) == 0) pid_ = pid;
  posix_spawn_file_actions_destroy(&actions);
}

PlayerProcess::~PlayerProcess() {
  if (pid_ <= 0 || status_) return;
  kill(pid_, SIGKILL);
  int status = 0;
  // Collects the killed child, so no zombie stays behind.
  waitpid(pid_, &status, 0);
}

void PlayerProcess::Reap(int status) {
  if (WIFEXITED(status)) {
    status_ = WEXITSTATUS(status);
  } else if (WIFSIGNALED(status)) {
    // Exit code 3 is stored as 3, death by SIGKILL (9) as -9.
    status_ = -WTERMSIG(status);
  }
}

bool PlayerProcess::Running() {
  if (pid_ <= 0 || status_) return false;
  int status = 0;
  // With WNOHANG waitpid returns 0 while the child runs, leaving status_ empty.
  if (waitpid(pid_, &status, WNOHANG) == pid_) Reap(status);
  return !status_;
}

std::optional<int> PlayerProcess::Wait(double seconds) {
  WaitFor([&] { return !Running(); }, seconds);
  return status_;
}

std::string PlayerProcess::Stdout() const { return ReadAll(out_); }
std::string PlayerProcess::Stderr() const { return ReadAll(err_); }

std::optional<int> RunToEnd(const std::string& program, const std::vector<std::string>& args,
                            const std::map<std::string, std::string>& env, const std::filesystem::path& dir,
                            double seconds, std::string* err) {
  PlayerProcess p(program, args, env, dir);
  const std::optional<int> status = p.Wait(seconds);
  // After a timeout this holds what was written so far; p's destructor kills the child on return.
  if (err != nullptr) *err = p.Stderr();
  return status;
}

}  // namespace vel::testing
