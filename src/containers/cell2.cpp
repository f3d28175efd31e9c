// Cells of two-dimensional lattices.
#include <zrcore/cell2.h>
#include <zrcore/latt2.h>
#include <zrcore/ptr.h>

Cell2* CELL2_NewSetLattice(Lattice2* lattice) {
  Cell2* cell = static_cast<Cell2*>(PTR_New(static_cast<unsigned>(lattice->cellSize)));
  // The cell keeps only a pointer to its lattice; a null from the allocator is passed on.
  if (cell) cell->lattice = lattice;
  return cell;
}

void CELL2_Dispose(Cell2* cell) {
  PTR_Dispose(cell);
}
