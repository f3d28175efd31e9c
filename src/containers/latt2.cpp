// Two-dimensional lattices: an orthogonal list of cells with header line and column 0.
#include <zrcore/latt2.h>
#include <zrcore/ptr.h>

#include <cstdlib>

#include "containers/release_internal.h"

namespace {

// The two directions of travel. Along a line the column varies and the line is fixed; the
// header list of lines is column 0, walked along a column, and the other way round.
struct AlongLine;
struct AlongCol;

struct AlongLine {
  using Other = AlongCol;
  static Cell2*& Fwd(Cell2* c) { return c->right; }
  static Cell2*& Back(Cell2* c) { return c->left; }
  static int16_t& Pos(Cell2* c) { return c->col; }
  static int16_t& Target(Lattice2* l) { return l->col; }
  static Cell2*& LastOfHeaders(Lattice2* l) { return l->lastOfLine0; }
};

struct AlongCol {
  using Other = AlongLine;
  static Cell2*& Fwd(Cell2* c) { return c->down; }
  static Cell2*& Back(Cell2* c) { return c->up; }
  static int16_t& Pos(Cell2* c) { return c->line; }
  static int16_t& Target(Lattice2* l) { return l->line; }
  static Cell2*& LastOfHeaders(Lattice2* l) { return l->lastOfCol0; }
};

int NotifyNothing(Lattice2*, int) {
  return 1;
}

// Sends a notification with the cursor on the cell; the target coordinates come back after.
int Notify(Lattice2* l, Cell2* cell, int code) {
  int16_t col = l->col, line = l->line;
  l->cursorCell = cell;
  l->col = cell->col;
  l->line = cell->line;
  int result = l->notify ? l->notify(l, code) : 1;
  l->col = col;
  l->line = line;
  l->cursorCell = cell;
  return result;
}

// What a cursor move created: the notification result of the last cell made.
struct Outcome {
  bool created = false;
  int result = 0;
};

template <class A>
Cell2* Reach(Lattice2* l, Cell2* from, int target, bool create, Outcome* out);

// Links a new cell with position `target` after c along A, finding or creating the header of
// the list it crosses, then notifies its creation. The header comes first, so that a failed
// allocation holds nothing: then c is returned and no cell is made.
template <class A>
Cell2* CreateAfter(Lattice2* l, Cell2* c, int target, Outcome* out) {
  using O = typename A::Other;
  Cell2* h = nullptr;
  if (O::Pos(c) != 0) {
    // Up (or left) to the header list, along it to the new position, then to the last cell
    // before ours in the crossing list.
    h = c;
    while (O::Back(h)) h = O::Back(h);
    h = Reach<A>(l, h, target, true, out);
    if (A::Pos(h) != target) return c;
    while (O::Fwd(h) && O::Pos(O::Fwd(h)) < O::Pos(c)) h = O::Fwd(h);
  }
  Cell2* n = CELL2_NewSetLattice(l);
  if (!n) return c;
  A::Pos(n) = static_cast<int16_t>(target);
  O::Pos(n) = O::Pos(c);
  if (h) {
    O::Back(n) = h;
    O::Fwd(n) = O::Fwd(h);
    if (O::Fwd(h)) O::Back(O::Fwd(h)) = n;
    O::Fwd(h) = n;
  }
  A::Back(n) = c;
  A::Fwd(n) = A::Fwd(c);
  if (A::Fwd(c)) A::Back(A::Fwd(c)) = n;
  A::Fwd(c) = n;
  if (O::Pos(n) == 0 && !A::Fwd(n)) A::LastOfHeaders(l) = n;
  out->created = true;
  out->result = Notify(l, n, LATT2_CREATED);
  return n;
}

// Moves from a cell along A toward `target`, stopping at the last cell not past it; creates
// the missing cell there when asked.
template <class A>
Cell2* Reach(Lattice2* l, Cell2* from, int target, bool create, Outcome* out) {
  Cell2* c = from;
  if (target < A::Pos(c)) {
    while (A::Back(c) && target < A::Pos(c)) c = A::Back(c);
  } else {
    while (A::Fwd(c) && A::Pos(A::Fwd(c)) <= target) c = A::Fwd(c);
  }
  if (A::Pos(c) != target && create && target >= 0) c = CreateAfter<A>(l, c, target, out);
  return c;
}

void Unlink(Cell2* c) {
  if (c->left) c->left->right = c->right;
  if (c->right) c->right->left = c->left;
  if (c->up) c->up->down = c->down;
  if (c->down) c->down->up = c->up;
}

// Disposes the cells of the list that crosses A at header h (a line when A is AlongCol).
template <class A>
void DisposeCrossing(Lattice2* l, Cell2* h) {
  if (!A::Fwd(h)) A::LastOfHeaders(l) = A::Back(h);
  for (Cell2* c = h; c;) {
    Cell2* next = A::Other::Fwd(c);
    Notify(l, c, LATT2_DISPOSING);
    Unlink(c);
    CELL2_Dispose(c);
    c = next;
  }
}

void DisposeAll(Lattice2* l) {
  for (Cell2* h = l->origin; h;) {
    Cell2* next = h->down;
    DisposeCrossing<AlongCol>(l, h);
    h = next;
  }
  l->origin = l->lastOfLine0 = l->lastOfCol0 = l->cursorCell = nullptr;
}

void StartFresh(Lattice2* l, Cell2* origin) {
  l->origin = l->lastOfLine0 = l->lastOfCol0 = l->cursorCell = origin;
  l->col = l->line = -1;
}

// Changes the position along A of every cell in the crossing lists from header h on.
template <class A>
void Shift(Cell2* h, int delta) {
  for (; h; h = A::Fwd(h))
    for (Cell2* c = h; c; c = A::Other::Fwd(c)) A::Pos(c) = static_cast<int16_t>(A::Pos(c) + delta);
}

// Moves the cursor, without creation, to the header of the cursor line (A AlongCol) or column
// and returns the first header at or after that position.
template <class A>
Cell2* HeaderFrom(Lattice2* l, int target) {
  A::Target(l) = static_cast<int16_t>(target);
  A::Other::Target(l) = 0;
  LATT2_UpdateCursor(l, 0);
  Cell2* h = l->cursorCell;
  return A::Pos(h) == target ? h : A::Fwd(h);
}

// Line 0 and column 0 hold the headers: they are never shifted or extracted.
template <class A>
void InsertAt(Lattice2* l) {
  int target = A::Target(l);
  if (target <= 0) return;
  LattCursor saved;
  LATT2_SaveCursor(l, &saved);
  Shift<A>(HeaderFrom<A>(l, target), +1);
  LATT2_RestoreCursor(l, &saved);
}

template <class A>
void ExtractAt(Lattice2* l) {
  int target = A::Target(l);
  if (target <= 0) return;
  LattCursor saved;
  LATT2_SaveCursor(l, &saved);
  Cell2* h = HeaderFrom<A>(l, target);
  if (h && A::Pos(h) == target) {
    // A saved cell on the extracted line goes with it: rest the cursor on its neighbour
    // before the line, which stays where it is.
    if (A::Pos(saved.cell) == target) saved.cell = A::Back(saved.cell);
    Cell2* after = A::Fwd(h);
    DisposeCrossing<A>(l, h);
    h = after;
  }
  Shift<A>(h, -1);
  LATT2_RestoreCursor(l, &saved);
}

template <class A>
int PerfAlong(Lattice2* l, Latt2PerfProc proc, intptr_t clientValue) {
  LATT2_UpdateCursor(l, 0);
  if (!LATT2_IsCursorOk(l)) return 1;
  LattCursor saved;
  LATT2_SaveCursor(l, &saved);
  int result = 1;
  for (Cell2* c = l->cursorCell; c; c = A::Fwd(c)) {
    l->cursorCell = c;
    l->col = c->col;
    l->line = c->line;
    result = proc(c, clientValue);
    if (result != 1) break;
  }
  LATT2_RestoreCursor(l, &saved);
  return result;
}

// The cursor cell moves to its neighbour and the target follows; without one only the target
// moves by one.
template <class A, bool Forward>
void Step(Lattice2* l) {
  Cell2* c = l->cursorCell;
  Cell2* next = Forward ? A::Fwd(c) : A::Back(c);
  if (next) {
    l->cursorCell = next;
    A::Target(l) = A::Pos(next);
  } else {
    A::Target(l) = static_cast<int16_t>(A::Target(l) + (Forward ? 1 : -1));
  }
}

}  // namespace

Lattice2* LATT2_New(void) {
  return LATT2_NewSetSizeOf(sizeof(Cell2));
}

Lattice2* LATT2_NewSetSizeOf(int cellSize) {
  Lattice2* l = static_cast<Lattice2*>(PTR_New(sizeof(Lattice2)));
  if (!l) return nullptr;
  // A smaller cell would be overrun by the link fields.
  l->cellSize =
      cellSize < static_cast<int>(sizeof(Cell2)) ? static_cast<int>(sizeof(Cell2)) : cellSize;
  l->notify = NotifyNothing;
  Cell2* origin = zrrelease::OrRelease(
      "Latt2", [&] { return CELL2_NewSetLattice(l); }, [&] { PTR_Dispose(l); });
  if (!origin) {
    PTR_Dispose(l);
    return nullptr;
  }
  StartFresh(l, origin);
  return l;
}

void LATT2_Dispose(Lattice2* lattice) {
  DisposeAll(lattice);
  PTR_Dispose(lattice);
}

// The new origin comes first: a reset that cannot have it leaves the lattice as it was.
void LATT2_Reset(Lattice2* lattice) {
  Cell2* origin = CELL2_NewSetLattice(lattice);
  if (!origin) return;
  DisposeAll(lattice);
  StartFresh(lattice, origin);
}

void LATT2_GoTo(Lattice2* lattice, LattPoint point) {
  lattice->col = point.col;
  lattice->line = point.line;
}

void LATT2_GoBy(Lattice2* lattice, LattPoint delta) {
  lattice->col = static_cast<int16_t>(lattice->col + delta.col);
  lattice->line = static_cast<int16_t>(lattice->line + delta.line);
}

void LATT2_SaveCursor(const Lattice2* lattice, LattCursor* cursor) {
  cursor->cell = lattice->cursorCell;
  cursor->col = lattice->col;
  cursor->line = lattice->line;
}

void LATT2_RestoreCursor(Lattice2* lattice, const LattCursor* cursor) {
  lattice->cursorCell = cursor->cell;
  lattice->col = cursor->col;
  lattice->line = cursor->line;
}

int LATT2_IsCursorOk(const Lattice2* lattice) {
  const Cell2* c = lattice->cursorCell;
  return c && c->col == lattice->col && c->line == lattice->line;
}

int LATT2_UpdateCursor(Lattice2* lattice, int create) {
  Lattice2* l = lattice;
  const int line = l->line, col = l->col;
  // Nothing is made for a target outside the lattice, not even its headers.
  const bool make = create && line >= 0 && col >= 0;
  Cell2* c = l->cursorCell ? l->cursorCell : l->origin;
  if (c->line == line && c->col == col) {
    l->cursorCell = c;
    return 1;
  }
  if (line + col < std::abs(line - c->line) + std::abs(col - c->col)) c = l->origin;
  Outcome out;
  if (c->line == line) {
    c = Reach<AlongLine>(l, c, col, make, &out);
  } else if (c->col == col) {
    c = Reach<AlongCol>(l, c, line, make, &out);
  } else {
    c = Reach<AlongLine>(l, c, 0, false, &out);
    c = Reach<AlongCol>(l, c, line, make, &out);
    if (c->line == line) c = Reach<AlongLine>(l, c, col, make, &out);
  }
  l->cursorCell = c;
  return out.created ? out.result : LATT2_IsCursorOk(l);
}

void LATT2_GoToAlloc(Lattice2* lattice) {
  lattice->col = lattice->cursorCell->col;
  lattice->line = lattice->cursorCell->line;
}

void LATT2_GoRight(Lattice2* lattice) {
  Step<AlongLine, true>(lattice);
}
void LATT2_GoLeft(Lattice2* lattice) {
  Step<AlongLine, false>(lattice);
}
void LATT2_GoDown(Lattice2* lattice) {
  Step<AlongCol, true>(lattice);
}
void LATT2_GoUp(Lattice2* lattice) {
  Step<AlongCol, false>(lattice);
}

void LATT2_SetClientData(Lattice2* lattice, intptr_t data) {
  Lattice2* l = lattice;
  const bool interior = l->line != 0 && l->col != 0;
  LATT2_UpdateCursor(l, !(data == 0 && interior));
  if (!LATT2_IsCursorOk(l)) return;
  Cell2* c = l->cursorCell;
  if (c->data != 0) Notify(l, c, LATT2_REPLACING);
  c->data = data;
  if (data == 0 && interior) {
    Cell2* above = c->up;
    Unlink(c);
    CELL2_Dispose(c);
    l->cursorCell = above;
    l->line = above->line;
  }
}

void LATT2_GetClientData(Lattice2* lattice, intptr_t* data) {
  LATT2_UpdateCursor(lattice, 0);
  *data = LATT2_IsCursorOk(lattice) ? lattice->cursorCell->data : 0;
}

int LATT2_PerfLineDS(Lattice2* lattice, Latt2PerfProc proc, intptr_t clientValue) {
  return PerfAlong<AlongLine>(lattice, proc, clientValue);
}

int LATT2_PerfColDS(Lattice2* lattice, Latt2PerfProc proc, intptr_t clientValue) {
  return PerfAlong<AlongCol>(lattice, proc, clientValue);
}

int LATT2_PerfAllDS(Lattice2* lattice, Latt2PerfProc proc, intptr_t clientValue) {
  LattCursor saved;
  LATT2_SaveCursor(lattice, &saved);
  int result = 1;
  for (Cell2* h = lattice->origin; h && result == 1; h = h->down) {
    lattice->cursorCell = h;
    lattice->col = h->col;
    lattice->line = h->line;
    result = LATT2_PerfLineDS(lattice, proc, clientValue);
  }
  LATT2_RestoreCursor(lattice, &saved);
  return result;
}

void LATT2_LineInsert(Lattice2* lattice) {
  InsertAt<AlongCol>(lattice);
}
void LATT2_ColInsert(Lattice2* lattice) {
  InsertAt<AlongLine>(lattice);
}
void LATT2_LineExtract(Lattice2* lattice) {
  ExtractAt<AlongCol>(lattice);
}
void LATT2_ColExtract(Lattice2* lattice) {
  ExtractAt<AlongLine>(lattice);
}
