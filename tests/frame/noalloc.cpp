// Raising a failure allocates nothing on its way to the report, so that running out of memory
// can itself be reported. The system allocator is wrapped here to count calls.
#include <gtest/gtest.h>

#include <cstddef>

#include <zrcore/zrcore.h>
#include <zrres/zrres.h>

#ifndef ZR_SANITIZED
extern "C" {
void* __libc_malloc(size_t);
void* __libc_calloc(size_t, size_t);
void* __libc_realloc(void*, size_t);
void __libc_free(void*);

static int counting = 0;
static int allocations = 0;

void* malloc(size_t n) {
  if (counting) ++allocations;
  return __libc_malloc(n);
}
void* calloc(size_t n, size_t s) {
  if (counting) ++allocations;
  return __libc_calloc(n, s);
}
void* realloc(void* p, size_t n) {
  if (counting) ++allocations;
  return __libc_realloc(p, n);
}
void free(void* p) {
  __libc_free(p);
}
}
#endif

namespace {

class NoAllocTest : public testing::Test {
 protected:
  void SetUp() override {
#ifdef ZR_SANITIZED
    GTEST_SKIP() << "the sanitizers own the allocator";
#endif
    ZRRES_UseDefaults();
    ERR_ResIsReady();
  }
};

int CountedRaise(void (*raise)()) {
#ifndef ZR_SANITIZED
  ERR_DECLARE(fr);
  ERR_TRACEIN(fr, "Test");
  ErrFrame context;
  ERR_TRACEIN(context, "Ptr");  // a context line is formatted from the resources too
  context.messageId = 0;
  context.kind = 2;
  allocations = 0;
  counting = 1;
  ERR_TRY(fr) {
    raise();
  }
  ERR_CATCH(fr) {
    counting = 0;
    ERR_Recover(&fr);
  }
  counting = 0;
  ERR_TRACEOUT(fr);
  return allocations;
#else
  return -1;
#endif
}

TEST_F(NoAllocTest, RaisingAllocatesNothing) {
  EXPECT_EQ(CountedRaise([] { ERR_Fail("Ptr", 1, 70000); }), 0);
  EXPECT_EQ(CountedRaise([] { ERR_FailStr("%s %d", "formatted", 7); }), 0);
  EXPECT_EQ(CountedRaise([] { ERR_Fail("Ptr", 0); }), 0);
  EXPECT_EQ(CountedRaise([] { ERR_FailFuncCall("open", 2, " for file a.txt"); }), 0);
  // The counter does see allocations.
  EXPECT_EQ(CountedRaise([] {
              void* p = PTR_New(10);
              PTR_Dispose(p);
              ERR_FailSilent();
            }),
            1);
}

}  // namespace
