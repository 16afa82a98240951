#pragma once
// A workload of several programs changing one multi-user database file at
// once, for the suite's short stress test and the long run in bench/.
//
// Each program is a forked process with its own database component. It
// mixes, in a random order, table-dataset inserts, edits and deletes of its
// own rows, statements (INSERT, UPDATE, DELETE) in small transactions that
// it commits or rolls back, and increments of one shared counter row, both
// through the dataset and through an UPDATE statement. It keeps what it
// committed and writes it down at the end. Afterwards every committed row
// must be there with its last committed value and no other row, the counter
// must equal the increments committed, the index walk must equal the rows,
// and the file must pass the checker (the caller checks the file).
//
// Lock errors (-12, -13, -4, and the statements' "Table is locked") are
// expected under contention and counted; anything else is a failure.

#include <chrono>
#include <cstdio>
#include <fstream>
#include <functional>
#include <map>
#include <memory>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "engine/components/abs_engine_error.h"
#include "engine/components/components_test_support.h"
#include "engine/foundation/abs_exception.h"

namespace multi_user_workload {

struct TResult {
  Int64 Commits = 0;     // committed changes of all programs
  Int64 LockErrors = 0;  // refused for a lock, tried again later
  Int64 Failures = 0;    // programs that failed and checks that did not hold
  std::string FirstFailure;
  double Seconds = 0;
};

// What one program committed: its own rows, its counter increments.
struct TProgramLog {
  std::map<Integer, Integer> Rows;
  Int64 Increments = 0;
  Int64 Commits = 0;
  Int64 LockErrors = 0;
};

inline bool IsLockError(const Exception& E) {
  if (auto* engine = dynamic_cast<const EABSEngineError*>(&E))
    return engine->ErrorCode == -12 || engine->ErrorCode == -13 || engine->ErrorCode == -4;
  if (auto* abs = dynamic_cast<const EABSException*>(&E))
    return abs->NativeError == 20223 || abs->NativeError == 20224 || abs->NativeError == 20225;
  return false;
}

// One program's work for Seconds; its log goes to LogFile.
inline int RunProgram(const std::string& File, Integer Program, double Seconds, unsigned Seed,
                      const std::string& LogFile) {
  components_test::TDiskDatabase db(true, File);
  std::mt19937 rng(Seed * 7919u + static_cast<unsigned>(Program));
  TProgramLog log;
  Integer next = 0;
  auto key = [&](Integer n) { return Program * 1000000 + n; };
  auto pick = [&]() -> Integer {
    if (log.Rows.empty()) return 0;
    auto it = log.Rows.begin();
    std::advance(it, static_cast<long>(rng() % log.Rows.size()));
    return it->first;
  };
  auto t = db.Table("T");
  t->Open();
  const auto end = std::chrono::steady_clock::now() + std::chrono::duration<double>(Seconds);
  while (std::chrono::steady_clock::now() < end) {
    const unsigned op = rng() % 8;
    try {
      if (op == 0 || (op <= 2 && log.Rows.empty())) {
        const Integer k = key(++next), v = static_cast<Integer>(rng() % 1000);
        t->Append();
        t->FieldByName("K")->SetAsInteger(k);
        t->FieldByName("V")->SetAsInteger(v);
        t->Post();
        log.Rows[k] = v;
      } else if (op == 1 || op == 2) {
        const Integer k = pick();
        if (!t->Locate("K", Variant(k), 0)) throw Exception("own row " + std::to_string(k) + " not found");
        if (op == 1) {
          const Integer v = static_cast<Integer>(rng() % 1000);
          t->Edit();
          t->FieldByName("V")->SetAsInteger(v);
          t->Post();
          log.Rows[k] = v;
        } else {
          t->Delete();
          log.Rows.erase(k);
        }
      } else if (op == 3) {
        t->Refresh();
        if (!t->Locate("K", Variant(1), 0)) throw Exception("counter row not found");
        t->Edit();
        t->FieldByName("V")->SetAsInteger(t->FieldByName("V")->GetAsInteger() + 1);
        t->Post();
        ++log.Increments;
      } else if (op == 4) {
        db.Exec("UPDATE T SET V = V + 1 WHERE K = 1");
        ++log.Increments;
      } else {
        // A small transaction of statements, kept or rolled back.
        std::map<Integer, Integer> rows = log.Rows;
        db.Db->StartTransaction();
        try {
          for (int i = 0; i < 3; ++i) {
            const unsigned what = rng() % 3;
            if (what == 0 || rows.empty()) {
              const Integer k = key(++next), v = static_cast<Integer>(rng() % 1000);
              db.Exec("INSERT INTO T (K, V) VALUES (" + std::to_string(k) + ", " + std::to_string(v) + ")");
              rows[k] = v;
            } else {
              auto it = rows.begin();
              std::advance(it, static_cast<long>(rng() % rows.size()));
              const Integer k = it->first;
              if (what == 1) {
                const Integer v = static_cast<Integer>(rng() % 1000);
                db.Exec("UPDATE T SET V = " + std::to_string(v) + " WHERE K = " + std::to_string(k));
                rows[k] = v;
              } else {
                db.Exec("DELETE FROM T WHERE K = " + std::to_string(k));
                rows.erase(k);
              }
            }
          }
        } catch (...) {
          db.Db->Rollback();
          throw;
        }
        if (rng() % 4 == 0) {
          db.Db->Rollback();
          t->Refresh();
          continue;
        }
        db.Db->Commit(false);
        log.Rows = rows;
        t->Refresh();
      }
      ++log.Commits;
    } catch (const Exception& e) {
      if (!IsLockError(e)) {
        std::fprintf(stderr, "program %d: %s\n", static_cast<int>(Program), e.Message.c_str());
        return 1;
      }
      ++log.LockErrors;
      if (t->State() != dsBrowse) t->Cancel();
      t->Refresh();
    }
  }
  t->Close();
  std::ofstream out(LogFile);
  out << log.Increments << ' ' << log.Commits << ' ' << log.LockErrors << '\n';
  for (const auto& [k, v] : log.Rows) out << k << ' ' << v << '\n';
  return out ? 0 : 1;
}

// Runs Programs programs for Seconds on File, which must hold table T (K,
// V) with the counter row K = 1 and index ByK on K, and checks the rows
// afterwards. LogDir receives one log file a program.
inline TResult Run(const std::string& File, Integer Programs, double Seconds, unsigned Seed,
                   const std::string& LogDir) {
  TResult result;
  auto fail = [&](const std::string& Why) {
    if (result.Failures++ == 0) result.FirstFailure = Why;
  };
  Integer counterBefore = 0;
  {
    components_test::TDiskDatabase db(true, File);
    auto q = db.Query("SELECT V FROM T WHERE K = 1");
    q->Open();
    counterBefore = q->FieldByName("V")->GetAsInteger();
  }
  const auto start = std::chrono::steady_clock::now();
  std::vector<std::unique_ptr<os_test::TChild>> children;
  for (Integer p = 1; p <= Programs; ++p) {
    const std::string log = LogDir + "/program" + std::to_string(p) + ".log";
    children.push_back(std::make_unique<os_test::TChild>([=](os_test::TChild&) {
      try {
        return RunProgram(File, p, Seconds, Seed, log);
      } catch (const Exception& e) {
        std::fprintf(stderr, "program %d: %s\n", static_cast<int>(p), e.Message.c_str());
        return 2;
      }
    }));
  }
  std::map<Integer, Integer> expected;
  Int64 increments = 0;
  for (Integer p = 1; p <= Programs; ++p) {
    if (children[static_cast<size_t>(p - 1)]->Wait() != 0) {
      fail("program " + std::to_string(p) + " failed");
      continue;
    }
    std::ifstream in(LogDir + "/program" + std::to_string(p) + ".log");
    Int64 inc = 0, commits = 0, lockErrors = 0;
    in >> inc >> commits >> lockErrors;
    increments += inc;
    result.Commits += commits;
    result.LockErrors += lockErrors;
    Integer k, v;
    while (in >> k >> v) expected[k] = v;
  }
  result.Seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();

  components_test::TDiskDatabase db(true, File);
  auto t = db.Table("T");
  t->Open();
  auto walk = [&](const AnsiString& Index) {
    t->SetIndexName(Index);
    std::map<Integer, Integer> rows;
    std::vector<Integer> order;
    Integer counter = -1;
    for (t->First(); !t->Eof(); t->Next()) {
      const Integer k = t->FieldByName("K")->GetAsInteger();
      order.push_back(k);
      if (k == 1) counter = t->FieldByName("V")->GetAsInteger();
      else if (!rows.emplace(k, t->FieldByName("V")->GetAsInteger()).second) fail("row " + std::to_string(k) + " twice");
    }
    if (rows != expected) {
      std::ostringstream why;
      why << "rows through '" << Index << "' differ from what was committed: " << rows.size() << " found, "
          << expected.size() << " committed";
      for (const auto& [k, v] : expected)
        if (!rows.count(k) || rows[k] != v) {
          why << "; first difference at " << k;
          break;
        }
      fail(why.str());
    }
    if (counter != counterBefore + increments)
      fail("counter " + std::to_string(counter) + ", committed increments " + std::to_string(increments));
    if (!Index.empty() && !std::is_sorted(order.begin(), order.end())) fail("index walk out of order");
    if (t->RecordCount() != static_cast<Integer>(order.size())) fail("record count differs from the walk");
  };
  walk("");
  walk("ByK");
  t->Close();
  return result;
}

}  // namespace multi_user_workload
