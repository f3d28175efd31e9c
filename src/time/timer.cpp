// The process-wide timer queue: a list sorted by due time, and a free list of its nodes.
#include <zrcore/timer.h>

#include <zrcore/ptr.h>

namespace {

struct QueueNode {
  QueueNode* next;
  MchVal due;
  int id;
};

QueueNode* queue = nullptr;
QueueNode* last = nullptr;  // so that a timer due after all the others goes in at once
QueueNode* freeNodes = nullptr;

QueueNode* TakeNode() {
  QueueNode* n = freeNodes;
  if (n) {
    freeNodes = n->next;
    return n;
  }
  return static_cast<QueueNode*>(PTR_New(sizeof(QueueNode)));
}

void FreeNode(QueueNode* n) {
  n->next = freeNodes;
  freeNodes = n;
}

}  // namespace

void TIMER_Queue(int id, const MchVal* delay) {
  MchVal due;
  TIME_QueryCurMchVal(&due);
  TIME_MchValAdd(&due, delay);
  QueueNode* n = TakeNode();
  n->id = id;
  n->due = due;
  // After every timer due at the same time or earlier.
  QueueNode** at = last && TIME_MchValCmp(&last->due, &due) <= 0 ? &last->next : &queue;
  while (*at && TIME_MchValCmp(&(*at)->due, &due) <= 0) at = &(*at)->next;
  n->next = *at;
  *at = n;
  if (!n->next) last = n;
}

int TIMER_IsQueued(int id) {
  for (QueueNode* n = queue; n; n = n->next)
    if (n->id == id) return 1;
  return 0;
}

void TIMER_Dequeue(int id) {
  QueueNode* before = nullptr;
  for (QueueNode** at = &queue; *at; before = *at, at = &(*at)->next) {
    if ((*at)->id == id) {
      QueueNode* n = *at;
      *at = n->next;
      if (n == last) last = before;
      FreeNode(n);
      return;
    }
  }
}

int TIMER_QueryWait(MchVal* wait) {
  if (!queue) return 0;
  MchVal now;
  TIME_QueryCurMchVal(&now);
  *wait = queue->due;
  TIME_MchValSubtract(wait, &now);
  return 1;
}

int TIMER_DequeueElapsed(void) {
  if (!queue) return 0;
  MchVal now;
  TIME_QueryCurMchVal(&now);
  if (TIME_MchValCmp(&queue->due, &now) >= 0) return 0;
  QueueNode* n = queue;
  queue = n->next;
  if (!queue) last = nullptr;
  int id = n->id;
  FreeNode(n);
  return id;
}

int TIMER_GetQueuedDS(TimerQueuedProc proc, intptr_t clientData) {
  for (QueueNode* n = queue; n; n = n->next)
    if (proc(n->id, clientData)) return n->id;
  return 0;
}
