/*
 * Gives a printer record its starting values and translates paper codes between engine and
 * standard numbering by a linear search of one pair table.
 */
#include "print/printers/PrinterSettings.h"

#include <cstring>
#include <utility>

namespace {

// (engine, standard) pairs, searched in this order.
constexpr std::pair<LONG, LONG> kPaperPairs[] = {
    {1, 1},   {2, 5},   {3, 7},   {4, 3},   {5, 4},   {6, 6},   {7, 14},  {8, 8},   {9, 9},
    {10, 11}, {11, 12}, {12, 13}, {13, 15}, {14, 0},  {20, 24}, {21, 25}, {22, 26}, {23, 2},
    {24, 10}, {25, 16}, {26, 17}, {27, 18}, {28, 19}, {29, 20}, {30, 21}, {31, 22}, {32, 23},
    {33, 27}, {34, 28}, {35, 29}, {36, 30}, {37, 31}, {38, 32}, {39, 33}, {40, 34}, {41, 35},
    {42, 36}, {43, 37}, {44, 38}, {45, 39}, {46, 40}, {47, 41}};

}  // namespace

void InitPrinterSettings(PrinterSettings& s) {
  // Also zeroes the margins and the printer name, so it must run before the defaults are set.
  std::memset(&s, 0, sizeof s);
  s.Orientation = 0;
  s.PageSize = 9;
  s.PageHeight = 16837;
  s.PageWidth = 11905;
  s.Copies = 1;
  s.Collate = 0;
  s.DefaultSource = 0;
  s.Duplex = 1;
  s.PrintQuality = 0;
  s.PrintScale = 100;
}

// Engine 2 gives standard 5, and 5 gives 2 back. Engine 14 is paired with 0, so toWindows returns
// 0 for it just as for an unknown code.
LONG MapPaperSize(LONG code, BOOL toWindows) {
  for (const auto& [engine, standard] : kPaperPairs) {
    if (toWindows && engine == code) return standard;
    if (!toWindows && standard == code) return engine;
  }
  return 0;
}
