// A console reporter that keeps each benchmark's time (the median when it is repeated, which comes
// after its runs), for the ratio lines a benchmark prints after its table.
#pragma once

#include <benchmark/benchmark.h>

#include <map>
#include <string>
#include <string_view>
#include <vector>

namespace zevrin {

class MedianTimesReporter : public benchmark::ConsoleReporter {
 public:
  enum class Clock { kCpu, kReal };
  explicit MedianTimesReporter(Clock clock) : clock_(clock) {}

  void ReportRuns(const std::vector<Run>& runs) override {
    for (const Run& r : runs) {
      if (r.run_type == Run::RT_Aggregate && r.aggregate_name != "median") continue;
      const double t = clock_ == Clock::kCpu ? r.GetAdjustedCPUTime() : r.GetAdjustedRealTime();
      times_[r.run_name.str()] = {t, t * 1e6 / benchmark::GetTimeUnitMultiplier(r.time_unit)};
    }
    ConsoleReporter::ReportRuns(runs);
  }

 protected:
  // The first benchmark whose name starts with `prefix`: its time in its own unit, or in
  // microseconds; 0 when none ran.
  double Time(std::string_view prefix) const { return Find(prefix).in_unit; }
  double Microseconds(std::string_view prefix) const { return Find(prefix).us; }

 private:
  struct Times {
    double in_unit = 0;
    double us = 0;
  };
  Times Find(std::string_view prefix) const {
    for (const auto& [name, t] : times_)
      if (name.compare(0, prefix.size(), prefix) == 0) return t;
    return {};
  }
  Clock clock_;
  std::map<std::string, Times> times_;
};

// main() of a benchmark program that reports through `reporter`.
inline int RunBenchmarks(int argc, char** argv, benchmark::BenchmarkReporter& reporter) {
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks(&reporter);
  benchmark::Shutdown();
  return 0;
}

}  // namespace zevrin
