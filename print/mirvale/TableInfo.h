// One table of a layout script: the vertical area its rows are drawn in,
// and its template cells, header cells first, then the cells of one data
// row, line by line and column by column, each with its line flags.
#ifndef CORVANTA_PRINT_TABLEINFO_H
#define CORVANTA_PRINT_TABLEINFO_H

#include <vector>

#include "comrt/types.h"
#include "print/mirvale/ObjectInfo.h"

struct TableInfo {
  // Line flags of a cell.
  static constexpr DWORD kFirst = 1;  // first cell of its line
  static constexpr DWORD kLast = 2;   // last cell of its line

  LONG lTop = 0;
  LONG lBottom = 0;
  DWORD nHeaderCells = 0;
  std::vector<ObjectInfo> cells;
  std::vector<DWORD> cellFlags;
};

#endif
