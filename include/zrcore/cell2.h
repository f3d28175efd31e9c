/* Cells of two-dimensional lattices (see latt2.h). */
#ifndef ZRCORE_CELL2_H
#define ZRCORE_CELL2_H

#include <zrcore/defs.h>

ZR_BEGIN_DECLS

struct Lattice2;

/* A lattice cell. Lattices with a larger cell size leave room for client fields after these. */
typedef struct Cell2 {
  struct Cell2* up;         /* previous cell of the column (smaller line) */
  struct Cell2* down;       /* next cell of the column */
  struct Cell2* left;       /* previous cell of the line (smaller column) */
  struct Cell2* right;      /* next cell of the line */
  struct Lattice2* lattice; /* owner */
  int16_t col;
  int16_t line;
  intptr_t data; /* client data, 0 for none */
} Cell2;

/* A zeroed cell of the lattice's cell size, owned by the lattice; null when the allocator's
 * failure procedure returns null (by default it raises "Ptr" 0). */
ZR_API Cell2* CELL2_NewSetLattice(struct Lattice2* lattice);
ZR_API void CELL2_Dispose(Cell2* cell);

ZR_END_DECLS

#endif
