/* Two-dimensional lattices: sparse grids of cells addressed by (line, column).
 *
 * Only cells that hold data exist, plus header cells on line 0 and column 0: the origin (0, 0)
 * always exists, and every cell (l, c) has the headers (l, 0) and (0, c). Each line is linked
 * by increasing column, each column by increasing line. The cursor is a target position
 * (line, col) and a cell it rests on; it is "ok" when that cell has exactly the target
 * coordinates. LATT2_UpdateCursor moves the cell to the target along the links.
 *
 * The notification procedure is called with the cursor on the cell concerned: code 1 after a
 * cell was created, 2 before a cell is disposed, 3 before non-zero data is replaced. A null
 * procedure is allowed and does nothing.
 *
 * Defined no-ops and limits: no cell is ever created at a negative coordinate (the cursor
 * simply stays not ok); inserting or extracting at line 0 or column 0 or below does nothing, so
 * the headers are never shifted. After an extraction the cursor keeps its coordinates and
 * never rests on a disposed cell. Procedures given to the Perf operations must not dispose
 * cells.
 *
 * Allocation failures are the checked allocator's (by default a raise of "Ptr" 0). A cell that
 * cannot be made is simply not there: the move or store that wanted it leaves the cursor not
 * ok and stores nothing (a header made for it stays, as an empty header). LATT2_New and
 * LATT2_NewSetSizeOf give null under a failure procedure that returns null; a reset that
 * cannot have its new origin leaves the lattice as it was. */
#ifndef ZRCORE_LATT2_H
#define ZRCORE_LATT2_H

#include <zrcore/cell2.h>

ZR_BEGIN_DECLS

typedef struct Lattice2 Lattice2;

typedef int (*Latt2NotifyProc)(Lattice2* lattice, int code);
typedef int (*Latt2PerfProc)(Cell2* cell, intptr_t clientValue);

enum { LATT2_CREATED = 1, LATT2_DISPOSING = 2, LATT2_REPLACING = 3 };

struct Lattice2 {
  int cellSize;       /* bytes per cell, at least sizeof(Cell2) */
  Cell2* origin;      /* the cell (0, 0) */
  Cell2* lastOfLine0; /* rightmost cell of line 0 */
  Cell2* lastOfCol0;  /* bottom cell of column 0 */
  Cell2* cursorCell;  /* the cell the cursor rests on */
  int16_t col;        /* cursor column (target) */
  int16_t line;       /* cursor line (target) */
  Latt2NotifyProc notify;
};

typedef struct LattPoint {
  int16_t col;
  int16_t line;
} LattPoint;

typedef struct LattCursor {
  Cell2* cell;
  int16_t col;
  int16_t line;
} LattCursor;

/* Cell size sizeof(Cell2), a notification procedure that does nothing and returns 1. */
ZR_API Lattice2* LATT2_New(void);
/* Sizes below sizeof(Cell2) are raised to it. */
ZR_API Lattice2* LATT2_NewSetSizeOf(int cellSize);
ZR_API void LATT2_Dispose(Lattice2* lattice);
/* Disposes every cell (notification 2 each, the origin included) and starts again with a
 * fresh origin and the cursor at (-1, -1). */
ZR_API void LATT2_Reset(Lattice2* lattice);

ZR_API void LATT2_GoTo(Lattice2* lattice, LattPoint point);
ZR_API void LATT2_GoBy(Lattice2* lattice, LattPoint delta);
ZR_API void LATT2_SaveCursor(const Lattice2* lattice, LattCursor* cursor);
ZR_API void LATT2_RestoreCursor(Lattice2* lattice, const LattCursor* cursor);
ZR_API int LATT2_IsCursorOk(const Lattice2* lattice);
/* Moves the cursor cell to the target; with create 1 missing cells (and headers) are made.
 * Returns the notification result of the last cell created, or else 1 when the cursor is ok
 * and 0 when it is not. */
ZR_API int LATT2_UpdateCursor(Lattice2* lattice, int create);
/* The target becomes the coordinates of the cursor cell. */
ZR_API void LATT2_GoToAlloc(Lattice2* lattice);
/* The cursor cell moves to its neighbour and the column (line) follows it; without a
 * neighbour only the column (line) moves by one. These start from the cursor cell, so bring it
 * to the target with LATT2_UpdateCursor after a LATT2_GoTo. */
ZR_API void LATT2_GoRight(Lattice2* lattice);
ZR_API void LATT2_GoLeft(Lattice2* lattice);
ZR_API void LATT2_GoDown(Lattice2* lattice);
ZR_API void LATT2_GoUp(Lattice2* lattice);

/* Stores the data at the cursor, creating the cell when needed. Storing 0 at an interior
 * position (neither line 0 nor column 0) frees the cell; the cursor then rests on the cell
 * above and the cursor line follows it. */
ZR_API void LATT2_SetClientData(Lattice2* lattice, intptr_t data);
/* Data of the cell at the cursor, 0 when there is none; creates nothing. */
ZR_API void LATT2_GetClientData(Lattice2* lattice, intptr_t* data);

/* Call the procedure for the cell at the cursor and each cell after it along the line
 * (column) while it returns 1; return the first other result, or 1. The cursor is restored. */
ZR_API int LATT2_PerfLineDS(Lattice2* lattice, Latt2PerfProc proc, intptr_t clientValue);
ZR_API int LATT2_PerfColDS(Lattice2* lattice, Latt2PerfProc proc, intptr_t clientValue);
/* Runs LATT2_PerfLineDS on every line from line 0 down, headers included. */
ZR_API int LATT2_PerfAllDS(Lattice2* lattice, Latt2PerfProc proc, intptr_t clientValue);

/* Shift the lines (columns) from the cursor line (column) on by one, leaving it empty. */
ZR_API void LATT2_LineInsert(Lattice2* lattice);
ZR_API void LATT2_ColInsert(Lattice2* lattice);
/* Dispose the cells of the cursor line (column), notification 2 each, and shift the lines
 * (columns) after it back by one. */
ZR_API void LATT2_LineExtract(Lattice2* lattice);
ZR_API void LATT2_ColExtract(Lattice2* lattice);

ZR_END_DECLS

#endif
