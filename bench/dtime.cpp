// Dates and the format engine against the C library: text both ways under one format against
// strftime and strptime, date numbers against timegm and gmtime_r, and the timer queue against
// a std::multimap keyed by due time, on the same data.
#include <benchmark/benchmark.h>

#include <sys/time.h>

#include <cstring>
#include <ctime>
#include <map>
#include <random>
#include <vector>

#include <zrcore/zrcore.h>

namespace {

constexpr int kCount = 1000000;

// Dates from 1970 to 2037, as both sides' records, with their numbers.
struct Dates {
  // The vectors run in parallel: index i is the same moment in each of them, and in texts it is
  // the i-th group of 20 bytes.
  std::vector<CalDate> ours;
  std::vector<struct tm> theirs;
  std::vector<double> numbers;
  std::vector<time_t> times;
  std::vector<char> texts;  // "dd/mm/yyyy hh:mm:ss", 20 bytes each with the NUL
  Dates() {
    std::mt19937 random(5);
    for (int i = 0; i < kCount; ++i) {
      // The remainder is at most 2145916799, the last second of 2037 in UTC, which still fits a
      // signed 32-bit time.
      time_t t = time_t(random() % 2145916800u);
      struct tm tm;
      gmtime_r(&t, &tm);
      // The conversion is exact, as a double holds whole numbers up to 2^53 without rounding.
      double v = double(t);
      CalDate d;
      DTIME_Double2Date(&v, &d);
      ours.push_back(d);
      theirs.push_back(tm);
      numbers.push_back(v);
      times.push_back(t);
      char text[32];
      strftime(text, sizeof text, "%d/%m/%Y %H:%M:%S", &tm);
      // The format yields 19 characters, so 20 takes in the NUL and entry i starts at 20 * i;
      // entry 3 fills bytes 60 to 79.
      texts.insert(texts.end(), text, text + 20);
    }
  }
};

const Dates& Data() {
  // Built on the first call. The benchmarks fetch the data ahead of their loops, so building it is
  // not timed.
  static const Dates dates;
  return dates;
}

void DateToTextZr(benchmark::State& state) {
  const Dates& d = Data();
  // The shared dates are const and FMT_Date2Str is handed a plain pointer, so the benchmark works
  // on a copy of its own, made before timing starts.
  std::vector<CalDate> dates = d.ours;
  char buf[64];
  for (auto _ : state) {
    for (int i = 0; i < kCount; ++i) {
      FMT_Date2Str(&dates[i], "dd/mm/yyyy hh:mm:ss", buf, sizeof buf);
      benchmark::DoNotOptimize(buf);
    }
  }
  state.SetItemsProcessed(state.iterations() * kCount);
}

void DateToTextStrftime(benchmark::State& state) {
  const Dates& d = Data();
  char buf[64];
  for (auto _ : state) {
    for (int i = 0; i < kCount; ++i) {
      strftime(buf, sizeof buf, "%d/%m/%Y %H:%M:%S", &d.theirs[i]);
      benchmark::DoNotOptimize(buf);
    }
  }
  state.SetItemsProcessed(state.iterations() * kCount);
}

// Both read from a fresh copy of the text: ours writes into what it reads.
void TextToDateZr(benchmark::State& state) {
  const Dates& d = Data();
  char text[32];
  CalDate date;
  for (auto _ : state) {
    for (int i = 0; i < kCount; ++i) {
      std::memcpy(text, &d.texts[size_t(i) * 20], 20);
      benchmark::DoNotOptimize(FMT_Str2Date(text, "dd/mm/yyyy hh:mm:ss", &date));
      benchmark::DoNotOptimize(date);
    }
  }
  state.SetItemsProcessed(state.iterations() * kCount);
}

void TextToDateStrptime(benchmark::State& state) {
  const Dates& d = Data();
  char text[32];
  struct tm tm;
  for (auto _ : state) {
    for (int i = 0; i < kCount; ++i) {
      // strptime() leaves its input alone; copying here too makes both sides pay the same for it.
      std::memcpy(text, &d.texts[size_t(i) * 20], 20);
      benchmark::DoNotOptimize(strptime(text, "%d/%m/%Y %H:%M:%S", &tm));
      benchmark::DoNotOptimize(tm);
    }
  }
  state.SetItemsProcessed(state.iterations() * kCount);
}

void DateToNumberZr(benchmark::State& state) {
  const Dates& d = Data();
  for (auto _ : state) {
    // Adding up the results gives the conversions a use, so they cannot be optimised away.
    double sum = 0;
    for (int i = 0; i < kCount; ++i) {
      double v;
      DTIME_Date2Double(&d.ours[i], &v);
      sum += v;
    }
    benchmark::DoNotOptimize(sum);
  }
  state.SetItemsProcessed(state.iterations() * kCount);
}

void DateToNumberTimegm(benchmark::State& state) {
  // timegm() may write normalised fields back, so it needs dates that are not const. These come
  // from gmtime_r() and are normalised already, so later iterations convert the same moments.
  std::vector<struct tm> dates = Data().theirs;
  for (auto _ : state) {
    double sum = 0;
    for (int i = 0; i < kCount; ++i) sum += double(timegm(&dates[i]));
    benchmark::DoNotOptimize(sum);
  }
  state.SetItemsProcessed(state.iterations() * kCount);
}

void NumberToDateZr(benchmark::State& state) {
  const Dates& d = Data();
  for (auto _ : state) {
    int sum = 0;
    for (int i = 0; i < kCount; ++i) {
      CalDate date;
      DTIME_Double2Date(&d.numbers[i], &date);
      // A day is at most 31, so a million of them stay within 31000000 and an int is wide enough.
      sum += date.day;
    }
    benchmark::DoNotOptimize(sum);
  }
  state.SetItemsProcessed(state.iterations() * kCount);
}

void NumberToDateGmtime(benchmark::State& state) {
  const Dates& d = Data();
  for (auto _ : state) {
    int sum = 0;
    for (int i = 0; i < kCount; ++i) {
      struct tm tm;
      gmtime_r(&d.times[i], &tm);
      sum += tm.tm_mday;
    }
    benchmark::DoNotOptimize(sum);
  }
  state.SetItemsProcessed(state.iterations() * kCount);
}

// Random delays in the past, so that every timer is due at once: queue them all, then take
// every elapsed one. The same delays for both sides.
std::vector<MchVal> Delays(int n) {
  std::mt19937 random(9);
  std::vector<MchVal> delays(static_cast<size_t>(n));
  // The first field lies between -1 and -100000, the second between 0 and 999999. Braced
  // initialisers are evaluated left to right, so the fixed seed gives the same pairs on every
  // call.
  for (MchVal& d : delays) d = MchVal{-1 - int64_t(random() % 100000), int(random() % 1000000)};
  return delays;
}

void TimerQueueZr(benchmark::State& state) {
  int n = int(state.range(0));
  std::vector<MchVal> delays = Delays(n);
  for (auto _ : state) {
    // The ids start at 1 because the loop below takes a zero from TIMER_DequeueElapsed() as the
    // end.
    for (int i = 0; i < n; ++i) TIMER_Queue(i + 1, &delays[size_t(i)]);
    int taken = 0;
    while (TIMER_DequeueElapsed()) ++taken;
    // All the timers are due already, so any count but n means that the run did not do the work
    // being compared, and it is reported as an error.
    if (taken != n) state.SkipWithError("timers lost");
  }
  state.SetItemsProcessed(state.iterations() * n);
}

// A strict order, as the multimap requires: equal times give false both ways round.
bool Earlier(const MchVal& a, const MchVal& b) {
  return TIME_MchValCmp(&a, &b) < 0;
}

void TimerQueueMultimap(benchmark::State& state) {
  int n = int(state.range(0));
  std::vector<MchVal> delays = Delays(n);
  for (auto _ : state) {
    // The comparator's type is a function pointer, so the function itself must be passed in; left
    // out, the pointer would be null. A multimap also keeps timers that share a due time.
    std::multimap<MchVal, int, bool (*)(const MchVal&, const MchVal&)> queue(Earlier);
    for (int i = 0; i < n; ++i) {
      MchVal due;
      // The delay is relative, so the clock is read for each timer and the negative delay added,
      // which puts the due time in the past.
      TIME_QueryCurMchVal(&due);
      TIME_MchValAdd(&due, &delays[size_t(i)]);
      queue.emplace(due, i + 1);
    }
    int taken = 0;
    for (;;) {
      MchVal now;
      TIME_QueryCurMchVal(&now);
      // The emptiness test must come first, since begin() of an empty map cannot be dereferenced.
      // The first entry is the earliest, so if it is not before now, no later one is.
      if (queue.empty() || !Earlier(queue.begin()->first, now)) break;
      queue.erase(queue.begin());
      ++taken;
    }
    if (taken != n) state.SkipWithError("timers lost");
  }
  state.SetItemsProcessed(state.iterations() * n);
}

BENCHMARK(DateToTextZr)->Name("DateToText/zr")->Unit(benchmark::kMillisecond);
BENCHMARK(DateToTextStrftime)->Name("DateToText/strftime")->Unit(benchmark::kMillisecond);
BENCHMARK(TextToDateZr)->Name("TextToDate/zr")->Unit(benchmark::kMillisecond);
BENCHMARK(TextToDateStrptime)->Name("TextToDate/strptime")->Unit(benchmark::kMillisecond);
BENCHMARK(DateToNumberZr)->Name("DateToNumber/zr")->Unit(benchmark::kMillisecond);
BENCHMARK(DateToNumberTimegm)->Name("DateToNumber/timegm")->Unit(benchmark::kMillisecond);
BENCHMARK(NumberToDateZr)->Name("NumberToDate/zr")->Unit(benchmark::kMillisecond);
BENCHMARK(NumberToDateGmtime)->Name("NumberToDate/gmtime_r")->Unit(benchmark::kMillisecond);
BENCHMARK(TimerQueueZr)
    ->Name("TimerQueue/zr")
    ->Arg(1000)
    ->Arg(10000)
    ->Arg(100000)
    ->Unit(benchmark::kMillisecond);
BENCHMARK(TimerQueueMultimap)
    ->Name("TimerQueue/multimap")
    ->Arg(1000)
    ->Arg(10000)
    ->Arg(100000)
    ->Unit(benchmark::kMillisecond);

}  // namespace
