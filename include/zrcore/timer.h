/* The process-wide timer queue: timers ordered by due time, polled by the caller.
 *
 * Timer ids are the caller's; 0 means no timer. The same id may be queued several times.
 * Timers due at the same time leave in the order they were queued. Queueing a timer and taking
 * the first one cost a time that grows with the logarithm of the queue's length; finding a
 * timer by id (TIMER_IsQueued, TIMER_Dequeue) walks the queue. Queue nodes are kept for reuse
 * and never returned to the allocator. Not for use from signal handlers. */
#ifndef ZRCORE_TIMER_H
#define ZRCORE_TIMER_H

#include <zrcore/defs.h>
#include <zrcore/time.h>

ZR_BEGIN_DECLS

typedef int (*TimerQueuedProc)(int id, intptr_t clientData);

/* Due at now + delay. Raises what TIME_QueryCurMchVal and PTR_New raise. */
ZR_API void TIMER_Queue(int id, const MchVal* delay);
ZR_API int TIMER_IsQueued(int id);
/* Removes the first queued timer with this id; nothing when there is none. */
ZR_API void TIMER_Dequeue(int id);
/* 0 with an empty queue; else 1 and the due time of the first timer less now (negative once it
 * is overdue). */
ZR_API int TIMER_QueryWait(MchVal* wait);
/* The id of the first timer when its due time is earlier than now (it leaves the queue), else
 * 0. */
ZR_API int TIMER_DequeueElapsed(void);
/* Calls proc for the queued timers in queue order until it returns non-zero, and returns that
 * timer's id; 0 when it never does. proc must not change the queue. */
ZR_API int TIMER_GetQueuedDS(TimerQueuedProc proc, intptr_t clientData);

ZR_END_DECLS

#endif
