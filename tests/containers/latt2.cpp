// Two-dimensional lattices.
#include <gtest/gtest.h>

#include <zrcore/zrcore.h>

#include <map>
#include <random>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include "allocfail.h"

namespace {

PtrStats Stats() {
  PtrStats s;
  PTR_QueryStats(&s);
  return s;
}

using Pos = std::pair<int, int>;  // (line, col)
using Cells = std::map<Pos, intptr_t>;

// Checks the orthogonal links, the headers and the cursor cell; gives every cell's data.
std::string CheckLattice(const Lattice2* l, Cells* out) {
  // Filled by the walk along lines, then used to check that the walk down columns meets the very
  // same cells.
  std::map<Pos, const Cell2*> cells;
  const Cell2* o = l->origin;
  if (!o || o->line != 0 || o->col != 0 || o->up || o->left) return "bad origin";
  const Cell2* prev = nullptr;
  // Goes down column 0 and, from each header, right along its line. Positions must ascend
  // strictly, but gaps are fine since absent cells are not stored.
  for (const Cell2* h = o; h; prev = h, h = h->down) {
    if (h->col != 0 || h->left || h->up != prev)
      return "bad column 0 at line " + std::to_string(h->line);
    if (prev && prev->line >= h->line) return "column 0 not ascending";
    const Cell2* left = nullptr;
    for (const Cell2* c = h; c; left = c, c = c->right) {
      if (c->left != left) return "left link broken";
      if (c->line != h->line) return "cell on the wrong line";
      if (left && left->col >= c->col) return "line " + std::to_string(h->line) + " not ascending";
      if (c->lattice != l) return "cell with another owner";
      if (!cells.emplace(Pos(c->line, c->col), c).second) return "cell linked twice";
      if (cells.size() > 100000) return "cycle";
    }
  }
  // prev is now the last header reached, which the lattice must also remember as its bottom one.
  if (l->lastOfCol0 != prev) return "lastOfCol0 is not the bottom header";
  prev = nullptr;
  size_t inColumns = 0;
  for (const Cell2* h = o; h; prev = h, h = h->right) {
    if (h->line != 0 || h->up || h->left != prev) return "bad line 0";
    const Cell2* up = nullptr;
    for (const Cell2* c = h; c; up = c, c = c->down) {
      if (c->up != up) return "up link broken";
      if (c->col != h->col) return "cell in the wrong column";
      if (up && up->line >= c->line) return "column " + std::to_string(h->col) + " not ascending";
      auto it = cells.find(Pos(c->line, c->col));
      // Compares addresses, not just positions, so two different cells claiming one position are
      // found. Equal totals at the end then prove both walks cover the same cells.
      if (it == cells.end() || it->second != c) return "column cell missing from its line";
      if (++inColumns > cells.size()) return "column cycle";
    }
  }
  if (l->lastOfLine0 != prev) return "lastOfLine0 is not the rightmost header";
  if (inColumns != cells.size()) return "cell missing from its column";
  bool cursorLive = false;
  // Looks for the cursor's address among the live cells without reading through it, so a stale
  // pointer gives a message instead of a bad read.
  for (auto& [p, c] : cells) cursorLive |= c == l->cursorCell;
  if (!cursorLive) return "cursor rests on a cell that is not in the lattice";
  if (out) {
    out->clear();
    for (auto& [p, c] : cells) (*out)[p] = c->data;
  }
  return "";
}

// One notification. In these tests code 1 follows a creation, 2 a disposal and 3 a replacement of
// data; ok tells whether the cursor was OK during the call.
struct Event {
  int code, line, col;
  bool ok;
  bool operator==(const Event&) const = default;
};
// The callback gets no user pointer, so the fixture's log is reached through this global, valid
// only between SetUp and TearDown.
std::vector<Event>* events;
int notifyResult = 1;

// The callback is not handed a cell: the lattice must already have put the cursor on the cell
// concerned, and that is where the position is read.
int Record(Lattice2* l, int code) {
  events->push_back({code, l->cursorCell->line, l->cursorCell->col, LATT2_IsCursorOk(l) == 1});
  return notifyResult;
}

// before is taken ahead of LATT2_New, so the comparison in TearDown covers the lattice itself as
// well as its cells.
struct Lattice : testing::Test {
  void SetUp() override {
    before = Stats();
    l = LATT2_New();
    l->notify = Record;
    events = &log;
    notifyResult = 1;
  }
  // events is cleared last, because Record would write through it if it were called during the
  // disposal.
  void TearDown() override {
    LATT2_Dispose(l);
    EXPECT_EQ(Stats().number, before.number);
    EXPECT_EQ(Stats().size, before.size);
    events = nullptr;
  }
  // LattPoint takes the column first, the reverse of the (line, col) order used everywhere else
  // here.
  void Go(int line, int col) {
    LATT2_GoTo(l, LattPoint{static_cast<int16_t>(col), static_cast<int16_t>(line)});
  }
  void Put(int line, int col, intptr_t data) {
    Go(line, col);
    LATT2_SetClientData(l, data);
  }
  // Starts from -1 so that a call which writes nothing differs from a missing cell, which reads as
  // 0.
  intptr_t Get(int line, int col) {
    Go(line, col);
    intptr_t d = -1;
    LATT2_GetClientData(l, &d);
    return d;
  }
  Cells Check() {
    Cells c;
    std::string err = CheckLattice(l, &c);
    EXPECT_EQ(err, "");
    return c;
  }
  // The cursor has two places that can differ: the cell it rests on and, in Target, the
  // coordinates it aims at. Stepping right past a last cell (3, 7) can leave them at (3, 7) and
  // (3, 9).
  Pos CursorCell() const { return Pos(l->cursorCell->line, l->cursorCell->col); }
  Pos Target() const { return Pos(l->line, l->col); }
  PtrStats before;
  Lattice2* l;
  std::vector<Event> log;
};

TEST_F(Lattice, NewLatticeHasOnlyTheOriginAndTheCursorIsNotOk) {
  EXPECT_EQ(LATT2_IsCursorOk(l), 0);
  EXPECT_EQ(Target(), Pos(-1, -1));
  EXPECT_EQ(l->cellSize, static_cast<int>(sizeof(Cell2)));
  EXPECT_EQ(Check(), (Cells{{{0, 0}, 0}}));
  // The origin exists from the start, so aiming at it is enough to make the cursor OK.
  Go(0, 0);
  EXPECT_EQ(LATT2_IsCursorOk(l), 1);
}

TEST_F(Lattice, StoringCreatesTheHeadersAndTheCell) {
  Put(3, 2, 5);
  // The line header comes first, then the column header, then the cell. Filling a new cell sends
  // no replacement code.
  EXPECT_EQ(log, (std::vector<Event>{{1, 3, 0, true}, {1, 0, 2, true}, {1, 3, 2, true}}));
  EXPECT_EQ(Check(), (Cells{{{0, 0}, 0}, {{3, 0}, 0}, {{0, 2}, 0}, {{3, 2}, 5}}));
  EXPECT_EQ(Target(), Pos(3, 2));
  EXPECT_EQ(Get(3, 2), 5);
  log.clear();
  // (3, 1) falls between existing cells and (9, 9) beyond them; reading either must not create
  // anything.
  EXPECT_EQ(Get(3, 1), 0);
  EXPECT_EQ(Get(9, 9), 0);
  EXPECT_TRUE(log.empty());
  EXPECT_EQ(Check().size(), 4u);
}

TEST_F(Lattice, ReplacingDataNotifiesAndStoringZeroFreesAnInteriorCell) {
  Put(3, 2, 5);
  log.clear();
  Put(3, 2, 6);
  EXPECT_EQ(log, (std::vector<Event>{{3, 3, 2, true}}));
  // Zero means no data, so the interior cell goes, but headers (3, 0) and (0, 2) stay though
  // nothing hangs on them. The cursor moves up to (0, 2) and its target follows.
  Put(3, 2, 0);
  EXPECT_EQ(Check(), (Cells{{{0, 0}, 0}, {{3, 0}, 0}, {{0, 2}, 0}}));
  EXPECT_EQ(CursorCell(), Pos(0, 2));
  EXPECT_EQ(Target(), Pos(0, 2));
  log.clear();
  Put(3, 2, 0);  // nothing there: nothing is created
  EXPECT_TRUE(log.empty());
  Put(3, 0, 0);  // headers keep their cells
  // A header position does get a cell for zero data, which brings the count from three to four.
  Put(0, 4, 0);
  EXPECT_EQ(Check().size(), 4u);
  EXPECT_EQ(Get(0, 4), 0);
}

TEST_F(Lattice, UpdateCursorReturnsTheCreationResultOrWhetherTheCursorIsOk) {
  Put(2, 2, 1);
  notifyResult = 42;
  Go(2, 5);
  EXPECT_EQ(LATT2_UpdateCursor(l, 0), 0);
  EXPECT_EQ(LATT2_IsCursorOk(l), 0);
  // Something is created here, so the callback's own result comes back; the repeat call finds the
  // cell and returns plain 1.
  EXPECT_EQ(LATT2_UpdateCursor(l, 1), 42);
  EXPECT_EQ(LATT2_IsCursorOk(l), 1);
  EXPECT_EQ(LATT2_UpdateCursor(l, 1), 1);
  Go(1, 5);  // the same column, above
  EXPECT_EQ(LATT2_UpdateCursor(l, 1), 42);
  EXPECT_EQ(CursorCell(), Pos(1, 5));
  Check();
}

TEST_F(Lattice, NothingIsCreatedAtNegativeCoordinates) {
  LATT2_SetClientData(l, 9);  // the cursor is still (-1, -1)
  Go(2, -1);
  EXPECT_EQ(LATT2_UpdateCursor(l, 1), 0);
  Put(-3, 4, 7);
  EXPECT_TRUE(log.empty());
  EXPECT_EQ(Check().size(), 1u);
}

TEST_F(Lattice, StepsFollowTheLinksAndGoByOneWithoutANeighbour) {
  Put(3, 2, 1);
  Put(3, 7, 2);
  Put(5, 2, 3);
  Go(3, 0);
  // Puts the cursor on the cell (3, 0), so that the steps start from its links.
  LATT2_UpdateCursor(l, 0);
  std::vector<Pos> seen;
  for (int i = 0; i < 4; i++) {
    LATT2_GoRight(l);
    seen.push_back(Target());
  }
  // The first two steps follow links to (3, 2) and (3, 7). With no further neighbour, the target
  // moves on by one column at a time while the cursor cell stays.
  EXPECT_EQ(seen, (std::vector<Pos>{{3, 2}, {3, 7}, {3, 8}, {3, 9}}));
  EXPECT_EQ(CursorCell(), Pos(3, 7));
  // Moves from the cell (3, 7), not from the target (3, 9), and therefore reaches (3, 2).
  LATT2_GoLeft(l);
  EXPECT_EQ(Target(), Pos(3, 2));
  LATT2_GoDown(l);
  EXPECT_EQ(Target(), Pos(5, 2));
  LATT2_GoDown(l);
  EXPECT_EQ(Target(), Pos(6, 2));
  LATT2_GoUp(l);
  EXPECT_EQ(Target(), Pos(3, 2));
  LATT2_GoUp(l);
  LATT2_GoUp(l);
  // The first step up reaches the header (0, 2); the second has no neighbour, so only the target
  // leaves the grid.
  EXPECT_EQ(Target(), Pos(-1, 2));
  EXPECT_EQ(CursorCell(), Pos(0, 2));
  LATT2_GoToAlloc(l);
  EXPECT_EQ(Target(), Pos(0, 2));
  LATT2_GoBy(l, LattPoint{3, 2});
  EXPECT_EQ(Target(), Pos(2, 5));
}

TEST_F(Lattice, LineInsertAndExtractShiftTheLinesBelow) {
  Put(3, 2, 5);
  Put(1, 1, 4);
  Go(2, 1);
  LATT2_LineInsert(l);
  EXPECT_EQ(Target(), Pos(2, 1));
  Cells c = Check();
  EXPECT_EQ(c.count({4, 2}), 1u);
  EXPECT_EQ(c.count({3, 2}), 0u);
  EXPECT_EQ(c.at({1, 1}), 4);
  EXPECT_EQ(Get(4, 2), 5);
  Go(2, 1);
  LATT2_LineExtract(l);  // line 2 has no cells: only the shift
  EXPECT_EQ(Get(3, 2), 5);
  EXPECT_EQ(Check().size(), 7u);
}

TEST_F(Lattice, ColumnInsertAndExtractMirrorTheLineOperations) {
  Put(2, 3, 5);
  Put(4, 1, 4);
  Go(1, 2);
  // Columns from 2 on move right, so the 5 stored at (2, 3) is found at (2, 4), while column 1
  // stays.
  LATT2_ColInsert(l);
  EXPECT_EQ(Get(2, 4), 5);
  EXPECT_EQ(Get(4, 1), 4);
  Go(0, 4);
  log.clear();
  LATT2_ColExtract(l);  // disposes (0,4) and (2,4)
  EXPECT_EQ(log, (std::vector<Event>{{2, 0, 4, true}, {2, 2, 4, true}}));
  EXPECT_EQ(Check(), (Cells{{{0, 0}, 0}, {{0, 1}, 0}, {{2, 0}, 0}, {{4, 0}, 0}, {{4, 1}, 4}}));
  // The extracted column was the rightmost, so the last header falls back to (0, 1), the origin's
  // right neighbour.
  EXPECT_EQ(l->lastOfLine0, l->origin->right);
}

TEST_F(Lattice, ExtractingTheCursorLineLeavesTheCursorOnALiveCell) {
  Put(1, 1, 1);
  Put(2, 1, 2);
  Put(2, 3, 3);
  Put(3, 3, 4);
  Go(2, 3);
  // Rests the cursor on a cell that the extraction is about to dispose.
  LATT2_UpdateCursor(l, 0);
  log.clear();
  LATT2_LineExtract(l);
  EXPECT_EQ(log, (std::vector<Event>{{2, 2, 0, true}, {2, 2, 1, true}, {2, 2, 3, true}}));
  EXPECT_EQ(Target(), Pos(2, 3));  // the coordinates are kept
  Cells c = Check();               // and the cursor cell exists
  EXPECT_EQ(c.at({2, 3}), 4);      // the line below moved up
  // Succeeds without creating: the former (3, 3) now sits at the kept target.
  EXPECT_EQ(LATT2_UpdateCursor(l, 0), 1);
  intptr_t d;
  LATT2_GetClientData(l, &d);
  EXPECT_EQ(d, 4);
  // The bottom line: lastOfCol0 moves up.
  Go(2, 3);
  LATT2_LineExtract(l);
  Check();
  EXPECT_EQ(Pos(l->lastOfCol0->line, l->lastOfCol0->col), Pos(1, 0));
  // The same for a column, with the cursor on its header.
  Put(1, 2, 7);
  Go(0, 1);
  LATT2_UpdateCursor(l, 0);
  // Disposes the header under the cursor; column 2 then moves left, so the 7 stored at (1, 2) is
  // read at (1, 1).
  LATT2_ColExtract(l);
  EXPECT_EQ(Target(), Pos(0, 1));
  c = Check();
  EXPECT_EQ(c.at({1, 1}), 7);
}

TEST_F(Lattice, HeaderLineAndColumnAreNeverShifted) {
  Put(2, 2, 1);
  Cells start = Check();
  // With the target on the origin or at negative coordinates, the four operations must leave the
  // cells alone.
  for (auto op : {LATT2_LineInsert, LATT2_LineExtract, LATT2_ColInsert, LATT2_ColExtract}) {
    Go(0, 0);
    op(l);
    Go(-1, -1);
    op(l);
  }
  EXPECT_EQ(Check(), start);
}

// The int's address travels in the intptr_t argument, so the int must outlive the walk. Returning
// 1 lets the walk continue.
int CountCells(Cell2* cell, intptr_t counter) {
  ++*reinterpret_cast<int*>(counter);
  return 1;
}

// Returns 0 at the first cell holding data, which ends the walk and becomes its result.
int StopAtData(Cell2* cell, intptr_t) {
  return cell->data ? 0 : 1;
}

TEST_F(Lattice, PerfVisitsCellsAndRestoresTheCursor) {
  Put(1, 1, 0);
  Put(1, 3, 5);
  Put(2, 3, 6);
  Put(4, 2, 7);
  Go(3, 3);  // no cell here
  LattCursor start;
  LATT2_SaveCursor(l, &start);
  int n = 0;
  EXPECT_EQ(LATT2_PerfAllDS(l, CountCells, reinterpret_cast<intptr_t>(&n)), 1);
  EXPECT_EQ(n, static_cast<int>(Check().size()));
  EXPECT_EQ(l->cursorCell, start.cell);
  EXPECT_EQ(Target(), Pos(3, 3));
  n = 0;
  EXPECT_EQ(LATT2_PerfLineDS(l, CountCells, reinterpret_cast<intptr_t>(&n)), 1);
  // A walk with no cell under the cursor still reports 1, so success alone does not mean that a
  // cell was visited.
  EXPECT_EQ(n, 0);  // no cell at the cursor
  Go(1, 0);
  EXPECT_EQ(LATT2_PerfLineDS(l, CountCells, reinterpret_cast<intptr_t>(&n)), 1);
  EXPECT_EQ(n, 2);  // (1,0) and (1,3): storing 0 at (1,1) made no cell
  Go(0, 3);
  n = 0;
  EXPECT_EQ(LATT2_PerfColDS(l, CountCells, reinterpret_cast<intptr_t>(&n)), 1);
  EXPECT_EQ(n, 3);  // (0,3), (1,3), (2,3)
  EXPECT_EQ(Target(), Pos(0, 3));
  EXPECT_EQ(LATT2_PerfAllDS(l, StopAtData, 0), 0);
  EXPECT_EQ(Target(), Pos(0, 3));
}

TEST_F(Lattice, ResetDisposesEveryCellWithANotification) {
  Put(1, 1, 1);
  Put(2, 2, 2);
  size_t cells = Check().size();
  log.clear();
  LATT2_Reset(l);
  // The old origin is reported as disposed too, but its replacement is not reported as created, so
  // the log holds disposals only.
  EXPECT_EQ(log.size(), cells);
  for (const Event& e : log) EXPECT_EQ(e.code, 2);
  EXPECT_EQ(log.back(), (Event{2, 2, 2, true}));
  EXPECT_EQ(Check(), (Cells{{{0, 0}, 0}}));
  EXPECT_EQ(Target(), Pos(-1, -1));
}

// Under a failure procedure that returns null, a reset without its new origin keeps the old one.
TEST_F(Lattice, ResetWithoutAnOriginLeavesTheLatticeUsable) {
  Put(1, 1, 1);
  PtrFailProc saved = PTR_GetFailProc();
  PTR_SetFailProc(zrtest::allocfail::NullForOutOfMemory);
  zrtest::allocfail::Arm(1, false);
  LATT2_Reset(l);
  // Failure is switched off and the saved procedure restored before the checks, since the later
  // Put has to allocate cells.
  zrtest::allocfail::Disarm();
  PTR_SetFailProc(saved);
  // The old data must still be there, so a reset may not dispose cells before it has its new
  // origin.
  EXPECT_EQ(Get(1, 1), 1);
  Put(2, 3, 7);
  EXPECT_EQ(Get(2, 3), 7);
  Check();
}

TEST(LatticeCells, CellSizeLeavesRoomForClientFields) {
  // cell must stay the first member, because the lattice's Cell2 pointer is cast to Mine.
  struct Mine {
    Cell2 cell;
    double extra[2];
  };
  Lattice2* l = LATT2_NewSetSizeOf(sizeof(Mine));
  LATT2_GoTo(l, LattPoint{1, 1});
  LATT2_SetClientData(l, 3);
  Mine* m = reinterpret_cast<Mine*>(l->cursorCell);
  EXPECT_EQ(PTR_GetSize(m), static_cast<int>(sizeof(Mine)));
  // Client fields beyond the Cell2 part start out as zero.
  EXPECT_EQ(m->extra[1], 0.0);
  EXPECT_EQ(m->cell.lattice, l);
  LATT2_Dispose(l);
  Lattice2* small = LATT2_NewSetSizeOf(28);
  // cellSize may not drop below a whole Cell2 whatever size was asked for, or the links would not
  // fit.
  EXPECT_EQ(small->cellSize, static_cast<int>(sizeof(Cell2)));
  LATT2_Dispose(small);
}

// Tallies notifications of the randomised test.
int created, disposed;
// Runs inside library calls, where the cursor must be OK; codes other than 1 and 2 are not
// counted.
int Tally(Lattice2* l, int code) {
  EXPECT_TRUE(LATT2_IsCursorOk(l));
  if (code == 1) created++;
  if (code == 2) disposed++;
  return 1;
}

// A seeded sequence of operations against a map of cells.
TEST(LatticeModel, RandomOperationsAgreeWithAModel) {
  std::mt19937 rng(31337);
  PtrStats before = Stats();
  Lattice2* l = LATT2_New();
  l->notify = Tally;
  created = disposed = 0;
  // The origin is in the model but not in the expected creations, as it was made before notify was
  // set.
  Cells model{{{0, 0}, 0}};
  int expectCreated = 0, expectDisposed = 0;
  // Mirrors creation with headers. Positions may coincide and only new ones count: (0, 4) on a
  // fresh lattice adds one cell, (3, 4) adds three. Callers must rule out negative coordinates.
  auto ensure = [&](int line, int col) {
    for (Pos p : {Pos(line, 0), Pos(0, col), Pos(line, col)})
      if (model.emplace(p, 0).second) expectCreated++;
  };
  // Map keys cannot be changed in place, so a new map is built. For delta -1 the caller passes at
  // + 1 and must have emptied line or column at, or moved cells would overwrite others.
  auto shift = [&](bool lines, int at, int delta) {
    Cells next;
    for (auto& [p, d] : model) {
      Pos q = p;
      int& k = lines ? q.first : q.second;
      if (k >= at) k += delta;
      next[q] = d;
    }
    model = next;
  };
  auto extent = [&] {
    int m = 0;
    for (auto& [p, d] : model) m = std::max({m, p.first, p.second});
    return m;
  };
  for (int step = 0; step < 20000; step++) {
    int op = rng() % 10;
    // Both range from -1 to 8, so headers and positions outside the grid come up often.
    int line = static_cast<int>(rng() % 10) - 1, col = static_cast<int>(rng() % 10) - 1;
    LATT2_GoTo(l, LattPoint{static_cast<int16_t>(col), static_cast<int16_t>(line)});
    bool inside = line >= 0 && col >= 0;
    switch (op) {
      case 0:
      case 1:
      case 2: {
        // About a third of the draws are forced to zero, so that interior cells are regularly
        // removed as well as filled.
        intptr_t data = rng() % 3 ? static_cast<intptr_t>(rng() % 100) : 0;
        LATT2_SetClientData(l, data);
        if (!inside) break;
        bool interior = line && col;
        if (data == 0 && interior) {
          model.erase(Pos(line, col));
        } else {
          ensure(line, col);
          model[Pos(line, col)] = data;
        }
        break;
      }
      case 3: {
        intptr_t d = -1;
        LATT2_GetClientData(l, &d);
        auto it = model.find(Pos(line, col));
        ASSERT_EQ(d, it == model.end() ? 0 : it->second) << "step " << step;
        break;
      }
      case 4: {
        int create = rng() % 2;
        LATT2_UpdateCursor(l, create);
        if (create && inside) ensure(line, col);
        ASSERT_EQ(LATT2_IsCursorOk(l), model.count(Pos(line, col)) == 1) << "step " << step;
        if (LATT2_IsCursorOk(l)) {  // a step right from a cell
          // Pos orders by line and then column, so the next key is the right neighbour if it is on
          // the same line; otherwise the step is to col + 1.
          auto it = model.upper_bound(Pos(line, col));
          bool next = it != model.end() && it->first.first == line;
          LATT2_GoRight(l);
          ASSERT_EQ(l->col, next ? it->first.second : col + 1) << "step " << step;
          ASSERT_EQ(l->line, line);
        }
        break;
      }
      case 5:
      case 6: {
        bool lines = op == 5;
        int at = lines ? line : col;
        // Insertions stop once a coordinate reaches 30, and the step extracts instead, which keeps
        // the grid from drifting outwards.
        if (rng() % 2 && extent() < 30) {
          if (lines)
            LATT2_LineInsert(l);
          else
            LATT2_ColInsert(l);
          if (at > 0) shift(lines, at, 1);
        } else {
          if (lines)
            LATT2_LineExtract(l);
          else
            LATT2_ColExtract(l);
          // At 0 or below the model stays unchanged, as headers and negative positions are not
          // shifted.
          if (at > 0) {
            // Erases the line or column first and counts each cell, header included; only then is
            // there room for the shift.
            for (auto it = model.begin(); it != model.end();) {
              if ((lines ? it->first.first : it->first.second) == at) {
                it = model.erase(it);
                expectDisposed++;
              } else {
                ++it;
              }
            }
            shift(lines, at + 1, -1);
          }
        }
        ASSERT_EQ(l->line, line) << "step " << step;
        ASSERT_EQ(l->col, col) << "step " << step;
        break;
      }
      case 7: {
        int n = 0;
        LattCursor start;
        LATT2_SaveCursor(l, &start);
        ASSERT_EQ(LATT2_PerfAllDS(l, CountCells, reinterpret_cast<intptr_t>(&n)), 1);
        ASSERT_EQ(n, static_cast<int>(model.size()));
        ASSERT_EQ(l->cursorCell, start.cell);
        break;
      }
      case 8:
        // Resets are kept rare so that the lattice has time to grow between them.
        if (rng() % 50 == 0) {
          LATT2_Reset(l);
          // The old origin counts among the disposed cells, and the new one adds nothing to the
          // expected creations.
          expectDisposed += static_cast<int>(model.size());
          model = Cells{{{0, 0}, 0}};
        }
        break;
      case 9:
        LATT2_GoToAlloc(l);
        ASSERT_TRUE(LATT2_IsCursorOk(l));
        break;
    }
    Cells seen;
    // The full link check runs after each step, so a broken link is reported with the operation
    // that caused it.
    std::string err = CheckLattice(l, &seen);
    ASSERT_EQ(err, "") << "step " << step << " op " << op;
    ASSERT_EQ(seen, model) << "step " << step << " op " << op;
    ASSERT_EQ(created, expectCreated) << "step " << step << " op " << op;
    ASSERT_EQ(disposed, expectDisposed) << "step " << step << " op " << op;
  }
  LATT2_Dispose(l);
  EXPECT_EQ(Stats().number, before.number);
}

}  // namespace
