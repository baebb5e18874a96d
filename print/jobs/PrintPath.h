// The one place where the print road turns a path text into a file.
//
// Layouts, settings files and PDF targets come from templates written for
// the other platform: "\" and "/" both separate folders, and the print road
// puts whole paths in lower case, keeping that text for comparisons and INI
// section names. On a case-sensitive file system such a text often names no
// file, so every file the print road opens is found here: the path as it
// stands first, then, component by component, a case-insensitive match of
// each missing one in its folder. A layout or settings file is read only
// when the user can trust it: where the text as it stands names a file
// another user may have put there, a case-insensitive match the user can
// trust is taken in its place.
//
// The name changes of the print road ("_dummy.mvs", ".mvd", the left
// address-zone variant) touch the file name only, never a folder on the way.
#ifndef CORVANTA_PRINT_PRINTPATH_H
#define CORVANTA_PRINT_PRINTPATH_H

#include <string>

#include "common/CBstrEx.h"

class PrintPath {
 public:
  // Position of the file name: one past the last "\" or "/", 0 when there
  // is none.
  static int FileNameStart(const CBstrEx& path);
  static CBstrEx FileName(const CBstrEx& path);
  // Everything up to and including the last separator; empty when none.
  static CBstrEx Folder(const CBstrEx& path);
  static bool EndsWithSeparator(const CBstrEx& path);

  // Replaces every oldText in the file name; the folder stays as it is.
  // Returns the number of replacements.
  static int ReplaceInFileName(CBstrEx& path, const OLECHAR* oldText, const OLECHAR* newText);

  // The UTF-8 path of the file or folder the text names: the text itself
  // (with "/" for "\") when it exists, else the first path whose missing
  // components match the text's ignoring ASCII case; when nothing matches,
  // the text itself. Empty for a text with an embedded zero. *trusted
  // (when given) is set when the file the path names was found one the user
  // can trust (comrt::CheckTrustedFile), so that the caller need not ask
  // again.
  static std::string Resolve(const CBstrEx& path, bool* trusted = nullptr);
  // True when Resolve finds an existing file or folder.
  static bool Exists(const CBstrEx& path);
  // Why a resolved settings file or layout is not read although it is
  // there (comrt::CheckTrustedFile: another user's, open to others, a link,
  // a FIFO or device, in another user's folder); empty when it may be read
  // or is missing.
  static std::string Distrusted(const std::string& resolved);
  // True when the path exists exactly as written (with "/" for "\"; a
  // symlink counts, whatever it points at): a file the print road is to
  // write is there already.
  static bool ExistsAsWritten(const CBstrEx& path);
};

#endif
