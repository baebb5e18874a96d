// A folder of this process's own for the files the print road writes beside
// its inputs: the ESR-patched layout copy and the page files of a PDF
// export. Layout and settings folders may be shared by several
// workstations, or read-only; a file of a fixed name there could be raced
// or be a symlink planted by someone else.
//
// The folder is the runtime's temporary folder of the process (made under
// $TMPDIR, else /tmp, with mode 0700 and a new name, removed with its files
// when the process ends); files in it are opened with O_CREAT | O_EXCL |
// O_NOFOLLOW. Without it nothing is written: the print road never falls
// back to the working folder.
#ifndef CORVANTA_PRINT_PRINTTEMPFOLDER_H
#define CORVANTA_PRINT_PRINTTEMPFOLDER_H

#include <string>
#include <string_view>

class PrintTempFolder {
 public:
  // The folder with its trailing "/"; empty when it cannot be made, with
  // the reason in *error.
  static std::string Path(std::string* error = nullptr);
  // Creates name in the folder for writing, replacing a file of that name
  // (never a symlink's target): the descriptor, or -1 with errno set.
  // name must be a plain file name.
  static int CreateFile(std::string_view name, std::string& path);
  // Removes what print runs of this user left that were killed: their
  // process folders, once their process is gone.
  static void SweepStale();
};

#endif
