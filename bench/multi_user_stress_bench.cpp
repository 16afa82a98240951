// Six programs changing one multi-user database file for a minute through
// table datasets and statements (see multi_user_workload.h): the commits per
// second of all programs together and the lock errors they met, and whether
// every committed change survived. A long run of the suite's short stress
// test; STRESS_SECONDS and STRESS_PROGRAMS override the defaults.

#include <benchmark/benchmark.h>

#include <cstdlib>

#include "engine/components/multi_user_workload.h"
#include "engine/storage/disk/disk_test_support.h"

namespace {

void BM_MultiUserStress(benchmark::State& State) {
  const char* seconds = std::getenv("STRESS_SECONDS");
  const char* programs = std::getenv("STRESS_PROGRAMS");
  const double run = seconds ? std::atof(seconds) : 60.0;
  const Integer count = programs ? std::atoi(programs) : 6;
  for (auto _ : State) {
    os_test::TScratchDir dir;
    const std::string file = dir / "stress.abs";
    {
      components_test::TDiskDatabase db(false, file, true);
      db.Exec("CREATE TABLE T (K INTEGER, V INTEGER, Note MEMO)");
      db.Exec("CREATE INDEX ByK ON T (K)");
      db.Exec("INSERT INTO T (K, V) VALUES (1, 0)");
    }
    const multi_user_workload::TResult r = multi_user_workload::Run(file, count, run, 1, dir.Path);
    const disk_test::TFileFacts facts = disk_test::CheckDatabaseContents(file);
    State.counters["commits_per_s"] = static_cast<double>(r.Commits) / r.Seconds;
    State.counters["commits"] = static_cast<double>(r.Commits);
    State.counters["lock_errors"] = static_cast<double>(r.LockErrors);
    State.counters["failures"] = static_cast<double>(r.Failures);
    State.counters["leaked_pages"] = static_cast<double>(facts.Leaks.size());
    if (r.Failures > 0) State.SkipWithError(r.FirstFailure.c_str());
  }
}
BENCHMARK(BM_MultiUserStress)->Iterations(1)->Unit(benchmark::kSecond)->UseRealTime();

}  // namespace
