// Machine time values and the timer queue, on a clock the test sets.
#include <gtest/gtest.h>

#include <cerrno>
#include <climits>
#include <ctime>
#include <algorithm>
#include <random>
#include <vector>

#include <sys/time.h>

#include <zrcore/zrcore.h>

#include "raises.h"
#include "texts.h"

namespace {
// Tests time arithmetic and the timer queue against a clock that stands still until a test moves
// it. The replacement gettimeofday returns an error, the set time or the real time, depending on
// the variables here, and SetClock switches to the set time. Timers are queued with a delay from
// the current set time and come out once the clock has passed their due time. The queue outlives a
// single test, so the fixture empties it at the end of each one.
bool fakeClock = false;
// An errno value makes the clock fail with it; 0 lets it work. This is tested before fakeClock, so
// a failure wins over a set time.
int failWith = 0;
struct timeval fakeNow;
}  // namespace

// The library reads the clock through this one, so the tests decide what time it is.
extern "C" int gettimeofday(struct timeval* tv, void*) {
  if (failWith) {
    errno = failWith;
    return -1;
  }
  if (fakeClock) {
    *tv = fakeNow;
    return 0;
  }
  // The real time comes from clock_gettime, since calling gettimeofday here would end in this same
  // function again.
  struct timespec ts;
  clock_gettime(CLOCK_REALTIME, &ts);
  tv->tv_sec = ts.tv_sec;
  tv->tv_usec = ts.tv_nsec / 1000;
  return 0;
}

namespace {

void SetClock(long long seconds, int micro) {
  fakeClock = true;
  fakeNow.tv_sec = time_t(seconds);
  fakeNow.tv_usec = micro;
}

TEST(TimeTest, ConversionsAndArithmetic) {
  MchVal a{1, 600000}, b{2, 500000};
  // The sum replaces the first operand: 1.6 s + 2.5 s is 4.1 s, with one second carried out of the
  // microseconds. The subtraction below has to borrow it back.
  TIME_MchValAdd(&a, &b);
  EXPECT_EQ(a.seconds, 4);
  EXPECT_EQ(a.microseconds, 100000);
  TIME_MchValSubtract(&a, &b);
  EXPECT_EQ(a.seconds, 1);
  EXPECT_EQ(a.microseconds, 600000);

  // The fraction of a Val counts ten-millionths of a second, so 6000000 is 0.6 s.
  Val v{1, 6000000}, w{2, 5000000};
  TIME_ValAdd(&v, &w);
  EXPECT_EQ(v.seconds, 4);
  EXPECT_EQ(v.fraction, 1000000);
  TIME_ValSubtract(&v, &w);
  EXPECT_EQ(v.seconds, 1);
  EXPECT_EQ(v.fraction, 6000000);

  MchVal x{5, 1}, y{5, 2};
  EXPECT_EQ(TIME_MchValCmp(&x, &y), -1);
  EXPECT_EQ(TIME_MchValCmp(&y, &x), 1);
  EXPECT_EQ(TIME_MchValCmp(&x, &x), 0);
  Val p{-1, 9}, q{0, 0};
  EXPECT_EQ(TIME_ValCmp(&p, &q), -1);

  TIME_MillisecsToVal(1234, &v);
  EXPECT_EQ(v.seconds, 1);
  EXPECT_EQ(v.fraction, 2340000);
  EXPECT_EQ(TIME_ValToMillisecs(&v), 1234);
  TIME_MillisecsToMchVal(1234, &a);
  EXPECT_EQ(a.seconds, 1);
  EXPECT_EQ(a.microseconds, 234000);
  EXPECT_EQ(TIME_MchValToMillisecs(&a), 1234);
  TIME_MillisecsToMchVal(-1, &a);  // taken as unsigned
  // All 32 bits set are 4294967295 milliseconds, that is 4294967 s and 295 ms.
  EXPECT_EQ(a.seconds, 4294967);
  EXPECT_EQ(a.microseconds, 295000);

  TIME_MchValToVal(&(const MchVal&)MchVal{3, 123456}, &v);
  EXPECT_EQ(v.fraction, 1234560);
  Val fine{3, 1234567};
  // The seventh digit is cut off, not rounded: 1234567 becomes 123456.
  TIME_ValToMchVal(&fine, &a);
  EXPECT_EQ(a.microseconds, 123456);

  TIME_MchValSetZero(&a);
  EXPECT_EQ(a.seconds, 0);
  EXPECT_EQ(TIME_MchValIsNegative(&a), 0);
  // Either part below zero makes the value negative, even when the seconds are 0.
  a.microseconds = -1;
  EXPECT_EQ(TIME_MchValIsNegative(&a), 1);
  MchVal c;
  TIME_CopyMchVal(&(const MchVal&)MchVal{-2, 5}, &c);
  EXPECT_EQ(c.seconds, -2);
  EXPECT_EQ(TIME_MchValIsNegative(&c), 1);
}

TEST(TimeTest, CurrentTimeBeyond2038) {
  // This is past 2147483647, the last second that a signed 32-bit count can hold.
  SetClock(4102444800LL, 250000);  // 2100-01-01
  MchVal now;
  TIME_QueryCurMchVal(&now);
  EXPECT_EQ(now.seconds, 4102444800LL);
  EXPECT_EQ(now.microseconds, 250000);
  Val v;
  TIME_QueryCurVal(&v);
  EXPECT_EQ(v.seconds, 4102444800LL);
  EXPECT_EQ(v.fraction, 2500000);
  // Milliseconds wrap in 32 bits: 4102444800250 mod 2^32.
  EXPECT_EQ(TIME_GetCurMillisecs(), int(uint32_t(4102444800250ULL)));
  SetClock(4102444801LL, 0);
  // Unsigned subtraction gives the true distance even where the millisecond count wraps between
  // two readings.
  EXPECT_EQ(unsigned(TIME_GetCurMillisecs()) - unsigned(int(uint32_t(4102444800250ULL))), 750u);
  fakeClock = false;
}

TEST(TimeTest, FailedClockRaises) {
  zrtest::UseTexts({{"Sys", "Errors", 0, "call %s: %s"}});
  failWith = EINVAL;
  zrtest::Failure f;
  MchVal now;
  EXPECT_TRUE(zrtest::Raises([&] { TIME_QueryCurMchVal(&now); }, &f));
  // Reset before the checks, so that a failing check cannot leave the clock broken for later
  // tests.
  failWith = 0;
  EXPECT_EQ(f.module, "Sys");
  EXPECT_EQ(f.message, 0);
  EXPECT_NE(f.text.find("gettimeofday"), std::string::npos) << f.text;
}

// Takes out the timers that have elapsed, in queue order. The id 0 means that none is left, so
// tests must not queue a timer under it.
std::vector<int> Drain() {
  std::vector<int> ids;
  while (int id = TIMER_DequeueElapsed()) ids.push_back(id);
  return ids;
}

class TimerTest : public testing::Test {
 protected:
  void SetUp() override { SetClock(2000000000, 0); }
  // Jumping far ahead makes every timer still queued elapse, so Drain can remove it. This must
  // come before fakeClock is cleared, or the real time would decide what is due.
  void TearDown() override {
    SetClock(4000000000LL, 0);
    Drain();
    fakeClock = false;
  }
  static void Queue(int id, int seconds, int micro = 0) {
    MchVal delay{seconds, micro};
    TIMER_Queue(id, &delay);
  }
};

TEST_F(TimerTest, DueTimersLeaveInOrder) {
  Queue(1, 5);
  Queue(2, 3);
  Queue(3, 5);  // same due time as 1: after it
  Queue(4, 4);
  Queue(5, 3);
  MchVal wait;
  ASSERT_EQ(TIMER_QueryWait(&wait), 1);
  EXPECT_EQ(wait.seconds, 3);
  EXPECT_EQ(TIMER_DequeueElapsed(), 0) << "nothing is due yet";
  SetClock(2000000003, 0);
  EXPECT_EQ(TIMER_DequeueElapsed(), 0) << "due exactly now is not elapsed";
  SetClock(2000000003, 1);
  EXPECT_EQ(Drain(), (std::vector<int>{2, 5}));
  SetClock(2000000010, 0);
  ASSERT_EQ(TIMER_QueryWait(&wait), 1);
  // The earliest timer left is 4, due at 2000000004, and the clock stands at 2000000010.
  EXPECT_EQ(wait.seconds, -6) << "overdue";
  EXPECT_EQ(TIME_MchValIsNegative(&wait), 1);
  EXPECT_EQ(Drain(), (std::vector<int>{4, 1, 3}));
  EXPECT_EQ(TIMER_QueryWait(&wait), 0);
}

// The data argument carries the address of the caller's vector. Returning 1 for id 7 ends the walk
// there, and TIMER_GetQueuedDS then returns that id, not the callback's own result.
int CallsSeen(int id, intptr_t data) {
  auto* seen = reinterpret_cast<std::vector<int>*>(data);
  seen->push_back(id);
  return id == 7;
}

// Returning 0 keeps the walk going, so the vector receives the whole queue in order.
int Collect(int id, intptr_t data) {
  reinterpret_cast<std::vector<int>*>(data)->push_back(id);
  return 0;
}

TEST_F(TimerTest, QueriesAndRemoval) {
  Queue(7, 2);
  Queue(8, 1);
  Queue(7, 3);
  Queue(9, 4);
  EXPECT_EQ(TIMER_IsQueued(7), 1);
  EXPECT_EQ(TIMER_IsQueued(6), 0);
  std::vector<int> seen;
  EXPECT_EQ(TIMER_GetQueuedDS(CallsSeen, reinterpret_cast<intptr_t>(&seen)), 7);
  // The second 7 and the 9 stand behind the match and are not visited.
  EXPECT_EQ(seen, (std::vector<int>{8, 7}));

  TIMER_Dequeue(6);  // not queued: nothing changes
  TIMER_Dequeue(7);  // the first of the two
  seen.clear();
  EXPECT_EQ(TIMER_GetQueuedDS(CallsSeen, reinterpret_cast<intptr_t>(&seen)), 7);
  EXPECT_EQ(seen, (std::vector<int>{8, 7}));
  SetClock(2000000002, 500000);
  EXPECT_EQ(Drain(), (std::vector<int>{8})) << "the 7 due at +2 s was the one removed";
  TIMER_Dequeue(9);  // the last one: a later timer still goes behind the rest
  Queue(10, 1);
  Queue(11, 0);
  seen.clear();
  EXPECT_EQ(TIMER_GetQueuedDS(Collect, reinterpret_cast<intptr_t>(&seen)), 0);
  // The clock is now at +2.5 s, so 11 is due at +2.5, the remaining 7 at +3 and 10 at +3.5.
  EXPECT_EQ(seen, (std::vector<int>{11, 7, 10}));
  TIMER_Dequeue(7);
  TIMER_Dequeue(10);
  TIMER_Dequeue(11);
  EXPECT_EQ(TIMER_IsQueued(7), 0);
  seen.clear();
  EXPECT_EQ(TIMER_GetQueuedDS(CallsSeen, reinterpret_cast<intptr_t>(&seen)), 0);
  EXPECT_TRUE(seen.empty());
}

// Against a model: a stable order by due time, with the first of an id removed.
TEST_F(TimerTest, ManyTimersKeepTheOrderRule) {
  // A fixed seed repeats the same sequence of operations on each run.
  std::mt19937 random(3);
  struct Model {
    long long due;
    int id;
  };
  std::vector<Model> model;
  for (int i = 0; i < 3000; ++i) {
    int id = 1 + int(random() % 500);
    int seconds = int(random() % 20);  // many equal due times
    Queue(id, seconds);
    Model m{2000000000LL + seconds, id};
    // upper_bound finds the place behind all equal due times, so timers due together keep the
    // order in which they were queued.
    auto at = std::upper_bound(model.begin(), model.end(), m,
                               [](const Model& a, const Model& b) { return a.due < b.due; });
    model.insert(at, m);
    if (random() % 3 == 0) {
      int gone = 1 + int(random() % 500);
      TIMER_Dequeue(gone);
      auto first =
          std::find_if(model.begin(), model.end(), [&](const Model& x) { return x.id == gone; });
      if (first != model.end()) model.erase(first);
    }
  }
  std::vector<int> seen, expected;
  TIMER_GetQueuedDS(Collect, reinterpret_cast<intptr_t>(&seen));
  for (const Model& m : model) expected.push_back(m.id);
  ASSERT_EQ(seen, expected);
  // Timers due exactly at this second have not elapsed yet, hence the strict comparison below;
  // they belong to the second batch.
  SetClock(2000000010, 0);
  std::vector<int> early;
  for (const Model& m : model)
    if (m.due < 2000000010) early.push_back(m.id);
  EXPECT_EQ(Drain(), early);
  SetClock(2000000100, 0);
  std::vector<int> rest;
  for (const Model& m : model)
    if (m.due >= 2000000010) rest.push_back(m.id);
  EXPECT_EQ(Drain(), rest);
}

TEST_F(TimerTest, NodesAreReused) {
  PtrStats before, after;
  Queue(1, 1);
  Queue(2, 2);
  SetClock(2000000005, 0);
  Drain();
  // Two timers have been queued and drained by now. The rounds below never hold more than two at
  // once, so they must manage with the nodes already there and leave the figure unchanged.
  PTR_QueryStats(&before);
  for (int round = 0; round < 3; ++round) {
    Queue(3, 1);
    Queue(4, 1);
    TIMER_Dequeue(3);
    TIMER_Dequeue(4);
  }
  PTR_QueryStats(&after);
  EXPECT_EQ(after.number, before.number);
}

TEST_F(TimerTest, DelaysCarryMicroseconds) {
  SetClock(2000000000, 700000);
  Queue(1, 0, 400000);  // due at 2000000001.100000
  MchVal wait;
  ASSERT_EQ(TIMER_QueryWait(&wait), 1);
  EXPECT_EQ(wait.seconds, 0);
  // The wait is due time minus now, 1.1 s - 0.7 s, and needs a borrow from the seconds.
  EXPECT_EQ(wait.microseconds, 400000);
  // One microsecond past the due time, the first moment at which the timer counts as elapsed.
  SetClock(2000000001, 100001);
  EXPECT_EQ(TIMER_DequeueElapsed(), 1);
}

}  // namespace
