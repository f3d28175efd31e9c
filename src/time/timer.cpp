// The process-wide timer queue: timers in due-time order in a skip list whose bottom level is
// the queue itself, and free lists of its nodes.
#include <zrcore/timer.h>

#include <cstddef>

#include <zrcore/ptr.h>

namespace {

constexpr int kLevels = 16;  // a quarter of the nodes reach each level above: enough for 4^16

// `next` is the queue order; the upper links stride over nodes, so that finding a timer's place
// takes a logarithmic walk instead of one along the whole queue.
struct QueueNode {
  QueueNode* next;
  MchVal due;
  int id;
  int levels;                  // links in use: next and levels - 1 upper ones
  int capacity;                // links the block was allocated with
  uint64_t order;              // when it was queued: among equal due times the earlier one leads
  QueueNode* up[kLevels - 1];  // allocated only up to capacity - 1
};

QueueNode head = {nullptr, {0, 0}, 0, kLevels, kLevels, 0, {}};
int topLevels = 1;
uint64_t queued = 0;
uint32_t randomState = 0x9E3779B9u;
QueueNode* freeNodes[kLevels + 1];  // by capacity

inline QueueNode*& Link(QueueNode* n, int level) {
  return level == 0 ? n->next : n->up[level - 1];
}

inline bool Before(const QueueNode* a, const QueueNode* b) {
  int c = TIME_MchValCmp(&a->due, &b->due);
  return c < 0 || (c == 0 && a->order < b->order);
}

int RandomLevels() {
  uint32_t x = randomState;
  x ^= x << 13;
  x ^= x >> 17;
  x ^= x << 5;
  randomState = x;
  int levels = 1;
  while (levels < kLevels && (x & 3) == 0) ++levels, x >>= 2;
  return levels;
}

// A free node with room for the levels, else the roomiest free one (used with fewer levels),
// else a new block.
QueueNode* TakeNode(int levels) {
  int from = levels;
  while (from <= kLevels && !freeNodes[from]) ++from;
  if (from > kLevels)
    for (from = levels - 1; from > 0 && !freeNodes[from]; --from) {
    }
  QueueNode* n;
  if (from > 0 && from <= kLevels) {
    n = freeNodes[from];
    freeNodes[from] = n->next;
  } else {
    size_t size = offsetof(QueueNode, up) + size_t(levels - 1) * sizeof(QueueNode*);
    n = static_cast<QueueNode*>(PTR_New(unsigned(size)));
    n->capacity = levels;
  }
  n->levels = levels < n->capacity ? levels : n->capacity;
  return n;
}

void FreeNode(QueueNode* n) {
  n->next = freeNodes[n->capacity];
  freeNodes[n->capacity] = n;
}

// Unlinks a queued node from every level it is on.
void Unlink(QueueNode* target) {
  QueueNode* x = &head;
  for (int level = topLevels - 1; level >= 0; --level) {
    while (Link(x, level) && Before(Link(x, level), target)) x = Link(x, level);
    if (level < target->levels) Link(x, level) = Link(target, level);
  }
}

}  // namespace

void TIMER_Queue(int id, const MchVal* delay) {
  MchVal due;
  TIME_QueryCurMchVal(&due);
  TIME_MchValAdd(&due, delay);
  QueueNode* n = TakeNode(RandomLevels());
  n->id = id;
  n->due = due;
  n->order = ++queued;
  if (n->levels > topLevels) topLevels = n->levels;
  // After every timer due at the same time or earlier: they all were queued before.
  QueueNode* x = &head;
  for (int level = topLevels - 1; level >= 0; --level) {
    while (Link(x, level) && Before(Link(x, level), n)) x = Link(x, level);
    if (level < n->levels) {
      Link(n, level) = Link(x, level);
      Link(x, level) = n;
    }
  }
}

int TIMER_IsQueued(int id) {
  for (QueueNode* n = head.next; n; n = n->next)
    if (n->id == id) return 1;
  return 0;
}

void TIMER_Dequeue(int id) {
  for (QueueNode* n = head.next; n; n = n->next) {
    if (n->id == id) {
      Unlink(n);
      FreeNode(n);
      return;
    }
  }
}

int TIMER_QueryWait(MchVal* wait) {
  if (!head.next) return 0;
  MchVal now;
  TIME_QueryCurMchVal(&now);
  *wait = head.next->due;
  TIME_MchValSubtract(wait, &now);
  return 1;
}

int TIMER_DequeueElapsed(void) {
  QueueNode* first = head.next;
  if (!first) return 0;
  MchVal now;
  TIME_QueryCurMchVal(&now);
  if (TIME_MchValCmp(&first->due, &now) >= 0) return 0;
  // The first timer leads on every level it has.
  for (int level = 0; level < first->levels; ++level) Link(&head, level) = Link(first, level);
  int id = first->id;
  FreeNode(first);
  return id;
}

int TIMER_GetQueuedDS(TimerQueuedProc proc, intptr_t clientData) {
  for (QueueNode* n = head.next; n; n = n->next)
    if (proc(n->id, clientData)) return n->id;
  return 0;
}
