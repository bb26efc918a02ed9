// rel_child.cpp: a run of the campaign in the words of its checks, through the tests' one
// process runner.
#include "tests/reliability/rel_child.h"

#include "tests/support/process_runner.h"

namespace rel {

ChildResult runChild(const ChildSpec& spec) {
  test_support::ProcessSpec run;
  if (!spec.argv.empty()) {
    run.program = spec.argv.front();
    run.arguments.assign(spec.argv.begin() + 1, spec.argv.end());
  }
  run.cwd = spec.workDir;
  run.inputFile = spec.stdinFile;
  // Only the faults this run asks for: none of the campaign's own environment leaks in.
  run.dropVariablesPrefix = "QUARIX_";
  for (const auto& [name, value] : spec.env) run.environment.push_back(name + "=" + value);
  run.fileSizeLimit = spec.fileSizeLimit;
  run.killAfterMicros = spec.killAfterMicros;
  run.timeoutSeconds = spec.timeoutSeconds;
  const test_support::ProcessResult p = test_support::runProgram(run);

  ChildResult r;
  r.started = p.started;
  r.exited = p.started && p.signal == 0;
  r.exitCode = r.exited ? p.exitCode : -1;
  r.signal = p.signal;
  r.killedByUs = p.killed;
  r.timedOut = p.timedOut;
  r.micros = p.micros;
  r.out = p.out;
  r.err = p.err;
  return r;
}

std::string describe(const ChildResult& r) {
  if (!r.started) return "did not start: " + r.err;
  if (r.timedOut) return "hung (killed after the time-out)";
  if (r.exited) return "exit code " + std::to_string(r.exitCode);
  std::string s = "signal " + std::to_string(r.signal);
  if (r.killedByUs) s += " (sent by the campaign)";
  return s;
}

}  // namespace rel
