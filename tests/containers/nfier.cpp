// Notifiers.
#include <gtest/gtest.h>

#include <vector>

#include <zrcore/zrcore.h>

#include "raises.h"
#include "texts.h"

namespace {

// Reads the allocator's running totals. Two snapshots are compared to tell whether the code
// between them freed everything it allocated.
PtrStats Stats() {
  PtrStats s;
  PTR_QueryStats(&s);
  return s;
}

struct Call {
  NfierClient* client;
  int which;
  intptr_t argument;
  // Memberwise equality lets one vector comparison check the client, the callback, the argument
  // and the call order together.
  bool operator==(const Call&) const = default;
};
std::vector<Call> calls;

void First(NfierClient* c, intptr_t arg) {
  calls.push_back({c, 1, arg});
}
void Second(NfierClient* c, intptr_t arg) {
  calls.push_back({c, 2, arg});
}

class NfierTest : public testing::Test {
 protected:
  void SetUp() override {
    zrtest::UseTexts({{"Array", "Errors", 1, "absent"}});
    ERR_ResIsReady();
    calls.clear();
    // Taken last, so that whatever the text setup above allocates is not counted against the test.
    before_ = Stats();
  }
  // Runs after each test body, so a test that does not dispose its notifier fails here.
  void TearDown() override {
    PtrStats after = Stats();
    EXPECT_EQ(after.number, before_.number);
    EXPECT_EQ(after.size, before_.size);
  }
  PtrStats before_;
};

TEST_F(NfierTest, BroadcastCallsClientsInRegistrationOrder) {
  Nfier* n = NFIER_New();
  EXPECT_EQ(NFIER_Broadcast(n, 1), n);
  EXPECT_TRUE(calls.empty());
  // The 99 differs from the 42 broadcast below, so the log shows that callbacks receive the
  // broadcast argument and not this word.
  NfierClient* a = NFIER_RegisterClientDS(n, Second, 99);
  NfierClient* b = NFIER_RegisterClientDS(n, First, 0);
  NfierClient* c = NFIER_RegisterClientDS(n, Second, 0);
  EXPECT_EQ(NFIER_Broadcast(n, 42), n);
  EXPECT_EQ(calls, (std::vector<Call>{{a, 2, 42}, {b, 1, 42}, {c, 2, 42}}));
  NFIER_Dispose(n);
}

TEST_F(NfierTest, ClientDataStartsAtZero) {
  Nfier* n = NFIER_New();
  NfierClient* a = NFIER_RegisterClientDS(n, First, 1234);  // the word is not kept
  EXPECT_EQ(NFIER_GetClientData(a), 0);
  // Bit 40 lies outside 32 bits, so the value comes back intact only if the full word is stored.
  EXPECT_EQ(NFIER_SetClientData(a, intptr_t(1) << 40), a);
  EXPECT_EQ(NFIER_GetClientData(a), intptr_t(1) << 40);
  EXPECT_EQ(a->proc, First);
  NFIER_Dispose(n);
}

TEST_F(NfierTest, Unregister) {
  Nfier* n = NFIER_New();
  NfierClient* a = NFIER_RegisterClientDS(n, First, 0);
  NfierClient* b = NFIER_RegisterClientDS(n, Second, 0);
  // Taken after both registrations, so the difference of one block comes from unregistering a
  // alone.
  PtrStats mid = Stats();
  NFIER_UnregisterClient(n, a);
  EXPECT_EQ(Stats().number, mid.number - 1);
  NFIER_Broadcast(n, 5);
  EXPECT_EQ(calls, (std::vector<Call>{{b, 2, 5}}));

  // Not registered (any more): the "Array" failure, and nothing is freed.
  NfierClient stranger{0, First};
  mid = Stats();
  for (NfierClient* c : {a, &stranger}) {
    zrtest::Failure f;
    EXPECT_TRUE(zrtest::Raises([&] { NFIER_UnregisterClient(n, c); }, &f));
    EXPECT_EQ(f.module, "Array");
    EXPECT_EQ(f.message, 1);
  }
  EXPECT_EQ(Stats().number, mid.number);
  // The notifier is itself passed as an array; its one remaining entry is b.
  EXPECT_EQ(ARRAY_GetLen(n), 1);
  NFIER_Dispose(n);
}

}  // namespace
