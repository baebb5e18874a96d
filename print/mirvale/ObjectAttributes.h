// The drawing attributes of one layout object's attribute string
// ("Key=value;..."): for each key whether the string sets it and the value
// it sets. Applying a block puts the keys present to the control's current
// drawing state; TableTextWrapping and TableSkipEmpty are read by the table
// drawing only.
#ifndef CORVANTA_PRINT_OBJECTATTRIBUTES_H
#define CORVANTA_PRINT_OBJECTATTRIBUTES_H

#include "common/CBstrEx.h"
#include "comrt/types.h"

template <class T>
struct ObjectAttribute {
  BOOL bPresent = 0;
  T value{};
};

// The keys in the order in which they are matched and applied.
struct ObjectAttributes {
  ObjectAttribute<LONG> ObjectBorderStyle;
  ObjectAttribute<LONG> ObjectAlign;
  ObjectAttribute<LONG> ObjectMarginHorz;
  ObjectAttribute<LONG> ObjectMarginVert;
  ObjectAttribute<LONG> ObjectRotation;
  ObjectAttribute<LONG> ObjectBorderColor;
  ObjectAttribute<LONG> ObjectBKColor;
  ObjectAttribute<LONG> PenStyle;
  ObjectAttribute<LONG> PenWidth;
  ObjectAttribute<LONG> ForeColor;
  ObjectAttribute<LONG> FontName;
  ObjectAttribute<CBstrEx> ObjectFontName;
  ObjectAttribute<SHORT> FontSize;
  ObjectAttribute<BOOL> FontBold;
  ObjectAttribute<BOOL> FontItalic;
  ObjectAttribute<BOOL> FontUnderline;
  ObjectAttribute<BOOL> FontStrikeout;
  ObjectAttribute<LONG> LineSpacing;
  ObjectAttribute<SHORT> TextAngle;
  ObjectAttribute<CBstrEx> TableSep;
  ObjectAttribute<BOOL> TableTextWrapping;
  ObjectAttribute<BOOL> TableSkipEmpty;
};

#endif
