// The printer configuration of one print job on the layout-script engine:
// the record, its initial values and the paper codes of the engine.
//
// Lengths are in twips (1/1440 inch), the unit of the engine and of the
// settings file. Duplex: 1 one side, 2 both sides bound at the short edge,
// 3 at the long edge. Collate: 1 collated, 0 and 2 not.
#ifndef CORVANTA_PRINT_PRINTERSETTINGS_H
#define CORVANTA_PRINT_PRINTERSETTINGS_H

#include "comrt/types.h"

struct PrinterSettings {
  LONG Orientation;  // 0 portrait, 1 landscape
  LONG PageSize;     // engine paper code (MapPaperSize)
  LONG PageHeight;
  LONG PageWidth;
  LONG MarginLeft;
  LONG MarginRight;
  LONG MarginTop;
  LONG MarginBottom;
  char DeviceName[1000];  // empty: no printer configured
  SHORT Copies;
  LONG Collate;
  LONG DefaultSource;  // paper-bin code
  LONG Duplex;
  LONG PrintQuality;  // negative: draft to high; positive: dots per inch
  SHORT PrintScale;   // percent
};

// An A4 portrait page (16837 x 11905 twips), one copy, one side, no printer.
void InitPrinterSettings(PrinterSettings& settings);

// The engine paper code 14 is the size without a standard paper code.
inline constexpr LONG kCustomPaper = 14;

// Between engine paper codes and standard paper codes (DMPAPER): the first
// pair that matches in the given direction; 0 when none does.
LONG MapPaperSize(LONG code, BOOL toWindows);

#endif
