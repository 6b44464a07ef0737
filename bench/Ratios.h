// A console reporter that, after the measurements, prints each goal as the ratio of two
// benchmarks' throughputs (the median where repetitions were asked for).
#pragma once

#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <map>
#include <string>
#include <vector>

namespace bench {

// A quick run, as the test suite makes to see that the benchmarks work: small inputs.
inline bool Quick() {
  const char* Value = std::getenv("TESTENCODING_BENCH_QUICK");
  return Value != nullptr && *Value != '\0' && *Value != '0';
}

struct TGoal {
  std::string Name, Ours, Theirs;
  double Target;  // the least ratio; 0 for a figure shown for reference only
};

class TRatioReporter : public benchmark::ConsoleReporter {
 public:
  TRatioReporter(std::string Title, std::vector<TGoal> Goals) : FTitle(std::move(Title)), FGoals(std::move(Goals)) {}

  void ReportRuns(const std::vector<Run>& Runs) override {
    ConsoleReporter::ReportRuns(Runs);
    for (const Run& R : Runs) {
      if (R.run_type == Run::RT_Aggregate && R.aggregate_name != "median") continue;
      if (R.counters.count("bytes_per_second")) FSpeed[R.run_name.str()] = R.counters.at("bytes_per_second");
    }
  }

  void Finalize() override {
    ConsoleReporter::Finalize();
    std::printf("\nGoals %s, each a ratio of throughputs measured above:\n", FTitle.c_str());
    std::printf("%-58s %8s %8s\n", "goal", "ratio", "target");
    bool AllMet = true;
    for (const TGoal& Goal : FGoals) {
      if (!FSpeed.count(Goal.Ours) || !FSpeed.count(Goal.Theirs)) continue;
      const double Ratio = FSpeed[Goal.Ours] / FSpeed[Goal.Theirs];
      const bool Met = Goal.Target == 0 || Ratio >= Goal.Target;
      AllMet = AllMet && Met;
      std::printf("%-58s %7.2fx %7.2fx%s\n", Goal.Name.c_str(), Ratio, Goal.Target, Met ? "" : "  NOT MET");
    }
    std::printf("%s\n", AllMet ? "All goals met." : "SOME GOALS NOT MET.");
  }

 private:
  std::string FTitle;
  std::vector<TGoal> FGoals;
  std::map<std::string, double> FSpeed;
};

}  // namespace bench
