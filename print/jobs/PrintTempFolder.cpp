/*
 * Creates files for writing in the process's temporary folder, which the comrt runtime makes and
 * sweeps.
 */
#include "print/jobs/PrintTempFolder.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>

#include "comrt/private_files.hpp"

std::string PrintTempFolder::Path(std::string* error) { return comrt::ProcessTempFolder(error); }

int PrintTempFolder::CreateFile(std::string_view name, std::string& path) {
  path.clear();
  // A name like "../x" would lead out of the folder; an embedded zero would cut the path short at
  // c_str().
  if (name.empty() || name == "." || name == ".." || name.find('/') != std::string_view::npos ||
      name.find('\0') != std::string_view::npos) {
    errno = EINVAL;
    return -1;
  }
  const std::string folder = Path();
  if (folder.empty()) {
    errno = ENOENT;
    return -1;
  }
  // From here on path stays filled even when -1 is returned.
  path = folder + std::string(name);
  // unlink removes a symlink itself, never its target.
  if (::unlink(path.c_str()) != 0 && errno != ENOENT) return -1;
  // If the name reappears after the unlink, this fails with EEXIST.
  return ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
}

void PrintTempFolder::SweepStale() { comrt::SweepStaleTempFolders(); }
