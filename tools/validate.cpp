// step21 validate: check's read, then the model's structural validation;
// several files run in processes of their own, a few at a time.
#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <iostream>

#include "dxsdmstep/platform/sdai/model.h"
#include "dxsdmstep/validate.h"
#include "step21.h"
#include "tool_support.h"

// POSIX leaves this declaration to the program; posix_spawn gets it so that the children inherit
// the environment.
extern char** environ;

namespace step21 {
namespace {

Json FindingJson(const dxsdm::Finding& f) {
  Json j{{"kind", dxsdm::FindingKindName(f.kind)}, {"instance", f.instance}, {"entity", f.entity},
         {"attribute", f.attribute}, {"expected", f.expected},           {"found", f.found},
         {"text", f.text}};
  if (!f.rule.empty()) j["rule"] = f.rule;
  return j;
}

// Lists a kind when its bit is set in checks, even with a count of 0, so that a reader can tell
// "looked for and not found" from "not looked for". Kind 3, for example, is tested with bit 8. A
// kind outside checks appears only if it was counted.
Json CountsJson(const dxsdm::ValidationResult& r, uint32_t checks) {
  Json counts = Json::object();
  for (int k = 0; k < dxsdm::kFindingKindCount; ++k)
    if (checks & (1u << k) || r.counts[k])
      counts[dxsdm::FindingKindName(static_cast<dxsdm::FindingKind>(k))] = r.counts[k];
  return counts;
}

int ValidateOne(const ValidateOptions& options, const std::string& file) {
  // check's read looks the schema up, after copying a standard input.
  ReadOptions read;
  read.command = "validate";
  read.schemaRequired = true;
  read.file = file;
  read.schema = options.schema;
  read.noNameCheck = options.noNameCheck;
  read.json = options.json;
  read.threads = options.threads;
  auto after = [&options, &file](const DXSdaiModel* model, int code, Json* json) {
    // Stays in its default state when the model is not checked, and the output below is then built
    // from that.
    dxsdm::ValidationResult result;
    // A parse that stopped early left a partial model: its findings would
    // be those of the missing part.
    const bool checked = model && code <= 1;
    double seconds = 0;
    if (checked) {
      dxsdm::ValidateOptions vo;
      vo.maxFindings = static_cast<size_t>(options.maxFindings);
      if (options.noRules) vo.checks = dxsdm::kStructuralChecks;
      const auto start = std::chrono::steady_clock::now();
      result = dxsdm::Validate(*model, vo);
      seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    }
    if (json) {
      (*json)["validated"] = checked;
      Json list = Json::array();
      for (const dxsdm::Finding& f : result.findings) list.push_back(FindingJson(f));
      (*json)["findings"] = std::move(list);
      (*json)["finding_counts"] = CountsJson(result, options.noRules ? dxsdm::kStructuralChecks : dxsdm::kStructuralChecks | dxsdm::kRuleChecks);
      (*json)["findings_stopped"] = result.stopped;
      (*json)["validate_seconds"] = seconds;
    } else if (checked) {
      for (const dxsdm::Finding& f : result.findings)
        std::cout << "  " << dxsdm::FindingKindName(f.kind) << ": " << f.text << '\n';
      std::cout << file << ": " << result.total << " finding(s)";
      // The first kind printed opens the bracket and later ones follow a comma; the bracket is
      // closed below only if total is not zero. Two kinds give "a: 3 finding(s) (x 2, y 1), 0.120
      // s", none gives "a: 0 finding(s), 0.120 s".
      const char* sep = " (";
      for (int k = 0; k < dxsdm::kFindingKindCount; ++k)
        if (result.counts[k]) {
          std::cout << sep << dxsdm::FindingKindName(static_cast<dxsdm::FindingKind>(k)) << ' ' << result.counts[k];
          sep = ", ";
        }
      char figures[32];
      std::snprintf(figures, sizeof figures, ", %.3f s", seconds);
      std::cout << (result.total ? ")" : "") << (result.stopped ? ", stopped at --max-findings" : "") << figures << '\n';
    }
    // The read's own code takes precedence; findings turn only a 0 into 1.
    if (code != 0) return code;
    return result.total ? 1 : 0;
  };
  return RunCheck(read, after);
}

// One child per file, at most jobs at a time; each child's standard output
// is collected and printed whole, in the order of the files.
int ValidateMany(const ValidateOptions& options) {
  struct Child {
    // fd is open exactly while the child's output is being collected. Once done is set, out and
    // status are final and may be printed.
    pid_t pid = -1;
    int fd = -1;
    std::string out;
    bool done = false;
    int status = 0;
  };
  const size_t n = options.files.size();
  // Sized once, so the index of a child is that of its file and references into the vector stay
  // valid.
  std::vector<Child> kids(n);
  size_t next = 0, running = 0, printed = 0;
  int worst = 0;

  // Starts this same program on file i with the options repeated as arguments. With a single file
  // the child takes the ValidateOne path and starts no further processes. A failure to start marks
  // the entry done at once, without counting it as running.
  auto spawn = [&](size_t i) {
    std::vector<std::string> args{"step21", "validate", options.files[i]};
    if (!options.schema.empty()) args.insert(args.end(), {"--schema", options.schema});
    if (options.noNameCheck) args.push_back("--no-name-check");
    if (options.json) args.push_back("--json");
    if (options.maxFindings) args.insert(args.end(), {"--max-findings", std::to_string(options.maxFindings)});
    if (options.noRules) args.push_back("--no-rules");
    if (options.threads != 1) args.insert(args.end(), {"--threads", std::to_string(options.threads)});
    // The pointers lead into the strings of args, so they are taken only after the last argument
    // is added; growth of args would move the strings.
    std::vector<char*> argv;
    for (std::string& a : args) argv.push_back(&a[0]);
    argv.push_back(nullptr);
    int pipeFds[2];
    Child& kid = kids[i];
    // Close-on-exec drops both pipe ends in the child, while the copy that adddup2 makes on its
    // standard output lacks the flag and survives.
    if (pipe2(pipeFds, O_CLOEXEC) != 0) {
      if (options.json)
        kid.out = JsonLine(FailureJson("cannot make a pipe for " + options.files[i] + ": " + std::strerror(errno),
                                       kExitInternal, options.files[i]));
      kid.done = true;
      kid.status = kExitInternal;
      return;
    }
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, pipeFds[1], STDOUT_FILENO);
    const int rc = posix_spawn(&kid.pid, "/proc/self/exe", &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    // The parent must give up its write end, or the read end would never report end of file and
    // the loop would wait forever.
    close(pipeFds[1]);
    // posix_spawn returns the error number itself, hence strerror(rc) and not errno.
    if (rc != 0) {
      close(pipeFds[0]);
      const std::string message = "cannot start a process for " + options.files[i] + ": " + std::strerror(rc);
      std::cerr << "step21 validate: " << message << '\n';
      // The object takes the file's place among the others.
      if (options.json) kid.out = JsonLine(FailureJson(message, kExitInternal, options.files[i]));
      kid.done = true;
      kid.status = kExitInternal;
      return;
    }
    kid.fd = pipeFds[0];
    ++running;
  };

  // Each round fills the free places, waits for output, takes one read from each ready pipe, then
  // prints whatever is next in order.
  while (printed < n) {
    while (running < static_cast<size_t>(options.jobs) && next < n) spawn(next++);
    std::vector<pollfd> fds;
    std::vector<size_t> owners;
    for (size_t i = 0; i < n; ++i)
      if (kids[i].fd >= 0) {
        fds.push_back(pollfd{kids[i].fd, POLLIN, 0});
        owners.push_back(i);
      }
    // With no pipe open, as when every start failed, poll is skipped because its endless timeout
    // would never return. After EINTR the revents are still 0, so the loop below passes over them
    // all.
    if (!fds.empty() && poll(fds.data(), fds.size(), -1) < 0 && errno != EINTR) {
      if (options.json)
        PrintJson(FailureJson(std::string("cannot wait for the checks: ") + std::strerror(errno), kExitInternal));
      return kExitInternal;
    }
    for (size_t k = 0; k < fds.size(); ++k) {
      // POLLHUP matters because a child that closes its output without writing more may raise only
      // that; the read then returns 0 and the child is collected.
      if (!(fds[k].revents & (POLLIN | POLLHUP | POLLERR))) continue;
      Child& kid = kids[owners[k]];
      char buffer[65536];
      const ssize_t got = read(kid.fd, buffer, sizeof buffer);
      if (got > 0) {
        kid.out.append(buffer, static_cast<size_t>(got));
        continue;
      }
      if (got < 0 && errno == EINTR) continue;
      // End of file or a read error ends the collection. Clearing fd keeps the entry out of the
      // next poll, and waitpid then blocks until the child has exited, so no zombie remains.
      close(kid.fd);
      kid.fd = -1;
      int status = 0;
      while (waitpid(kid.pid, &status, 0) < 0 && errno == EINTR) {}
      // A child killed by a signal has no exit status and counts as kExitInternal.
      kid.status = WIFEXITED(status) ? WEXITSTATUS(status) : kExitInternal;
      // A check that ended without its object (a signal) still has a line.
      if (options.json && kid.out.empty())
        kid.out = JsonLine(FailureJson("the check ended without a result", kid.status, options.files[owners[k]]));
      kid.done = true;
      --running;
    }
    // Prints only the unbroken run of finished files from the front. If the second of three ends
    // first, its text waits in out until the first is done, then both are printed.
    while (printed < n && kids[printed].done) {
      std::cout << kids[printed].out << std::flush;
      // The highest status wins: 0, 1 and 70 give 70.
      worst = std::max(worst, kids[printed].status);
      kids[printed].out.clear();
      ++printed;
    }
  }
  return worst;
}

}  // namespace

// A single file is checked in this process, which is also how each child of ValidateMany does its
// work. An empty list prints nothing and returns 0.
int RunValidate(const ValidateOptions& options) {
  if (options.files.size() == 1) return ValidateOne(options, options.files.front());
  return ValidateMany(options);
}

}  // namespace step21
