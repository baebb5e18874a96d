// Files and folders of this user alone, for what holds personal data on its
// way: print documents, page files, partial output files.
//
// A private file is a regular file of this user with one name and no access
// for group or others; it is checked on the open descriptor, so that what is
// checked is what is written.
//
// A private folder is a real folder (never a symlink) owned by this user
// with mode 0700. A unique file is made in a folder with O_CREAT | O_EXCL |
// O_NOFOLLOW and mode 0600 under the name "<stem>.<pid>-<6 characters>
// <suffix>", so that nothing of another process or user can become it, and
// so that what a killed process left can be told by its name and swept by
// the next process.
#ifndef COMRT_PRIVATE_FILES_HPP
#define COMRT_PRIVATE_FILES_HPP

#include <stddef.h>
#include <sys/types.h>

#include <string>

#include "comrt/types.h"

namespace comrt {

// Makes sure path is a folder of this user's alone: creates it with mode
// 0700 when it is missing (its parent must exist), refuses a symlink,
// anything but a folder and a folder of another user, and narrows the mode
// of this user's own folder to 0700. False with the reason in error.
COMRT_CXX_API bool EnsurePrivateFolder(const std::string& path, std::string& error);

// Makes the folder when it is missing, with mode 0700 whatever the umask
// (its parent must be there); a folder that is there is left as it is.
// False, with errno set, when it cannot be made. Every folder the runtime
// and the component make for the user is made so.
COMRT_CXX_API bool MakeMissingFolder(const std::string& folder);

// Why EnsurePrivateFolder refused a folder: a symlink, another user's
// folder, one that others may write (UserFolder, EnsureFolderPath), or
// anything else (missing and not made, no folder, not narrowed).
enum class FolderRefusal { kNone, kLink, kOtherUser, kOther, kOthersMayWrite };
// The same, with the kind of refusal in refusal.
COMRT_CXX_API bool EnsurePrivateFolder(const std::string& path, std::string& error,
                                       FolderRefusal& refusal);

// What an open file is to this user, from fstat of its descriptor.
enum class OwnFile {
  // A regular file of this user, with one name and no access for group or
  // others.
  kPrivate,
  // A regular file of this user that group or others may use, or that has
  // another name (a hard link) besides.
  kOpenToOthers,
  // Anything else: another user's file, a folder, a FIFO, a device; also
  // what fstat cannot tell.
  kForeign,
};
COMRT_CXX_API OwnFile CheckOwnFile(int fd);

// Whether anyone but this user and root may change what the folder holds:
// a folder of another owner, or one that its group or others may write (the
// sticky bit does not help: others may still make new names in it). Also
// true when the path names no folder or cannot be read.
COMRT_CXX_API bool OthersMayWriteFolder(const std::string& folder);

// Makes sure every folder of the absolute path is one that nobody but this
// user and root can change, and the path itself a folder of this user's
// alone (as EnsurePrivateFolder): each missing folder is made with mode
// 0700 whatever the umask. The folders from ownFrom down (a prefix of path:
// the user's home or the base named by an XDG variable; path itself when
// empty) must be real folders of this user that no one else may write. The
// folders above it may be root's, may be links of this user or root, and
// may be written by others only with the sticky bit (as /tmp), which keeps
// others from renaming or removing what is this user's in them. False with
// the reason in error, its kind in refusal and, when given, the folder
// refused in *refused.
COMRT_CXX_API bool EnsureFolderPath(const std::string& path, const std::string& ownFrom,
                                    std::string& error, FolderRefusal& refusal,
                                    std::string* refused = nullptr);

// The kinds of the user's own folders, as the XDG base directory rules name
// them: settings, data, state.
enum class UserFolderKind { kConfig, kData, kState };

// Where UserFolder finds the folder, without making or checking anything:
// "<base>/<name>/", and in *own the folder from which on it must be the
// user's own (the home or the base the variable names). Empty, with the
// reason in *error, without a home.
COMRT_CXX_API std::string UserFolderPath(UserFolderKind kind, const std::string& name,
                                         std::string* own = nullptr, std::string* error = nullptr);

// The user's own folder "<base>/<name>/" of that kind, made when missing
// and checked by EnsureFolderPath from the base down. The base is the XDG
// variable (XDG_CONFIG_HOME, XDG_DATA_HOME, XDG_STATE_HOME) when it names
// an absolute path, else the home's .config, .local/share or .local/state,
// the home from HOME when absolute, else from the user database; so never
// a folder of /tmp in place of a home. The home must be this user's and
// written by no one else; a base named by the variable must be no link.
// Empty, with the reason in *error and its kind in *refusal, when there is
// no home or a folder on the way is refused. name holds no "/".
COMRT_CXX_API std::string UserFolder(UserFolderKind kind, const std::string& name,
                                     std::string* error = nullptr,
                                     FolderRefusal* refusal = nullptr);

// The user's own state folder, UserFolder(kState, "corvanta").
COMRT_CXX_API std::string UserStateFolder(std::string* error = nullptr);

// Creates a new file "<stem>.<pid>-XXXXXX<suffix>" in folder (which ends
// with "/" or not) for writing: the descriptor (close-on-exec) and its path,
// or -1 with errno set. stem and suffix must hold no "/".
COMRT_CXX_API int CreateUniqueFile(const std::string& folder, const std::string& stem,
                                   const std::string& suffix, std::string& path);

// Removes the files of folder that CreateUniqueFile made with this stem
// (any stem when empty) and suffix for a process that has ended, when they
// belong to this user; never a symlink's target or a folder.
COMRT_CXX_API void SweepStaleFiles(const std::string& folder, const std::string& stem,
                                   const std::string& suffix);
// The same for every stem that ends in stemEnd (".partial": what a killed
// writer left of any target in folder).
COMRT_CXX_API void SweepStaleFilesOfStemEnding(const std::string& folder,
                                               const std::string& stemEnd,
                                               const std::string& suffix);

// Why a file of settings or a layout is not read (OpenTrustedFile).
enum class FileDistrust {
  kNone,
  kMissing,
  kLink,
  // A FIFO, a device, a folder: anything but a regular file.
  kNotRegular,
  kOtherUser,
  kOthersMayWrite,
  kFolderOfOtherUser,
  kUnreadable,
  // The folder (of a library) may be written by others.
  kFolderOthersMayWrite,
};

// Opens a file of settings or a layout for reading when the user can trust
// what it holds: a regular file of this user or root that neither group
// nor others may write, in a folder of this user or root. It is opened
// without following a link and without blocking, so that a FIFO or a device
// is never read (nor a device even opened), and checked on the descriptor
// it is read from, so that what was checked is what is read: another user
// may plant a name in a folder they may write, never a file of this user's
// or root's. The descriptor (close-on-exec, blocking again), or -1 with the
// reason in distrust and a text that names the file and why in *why.
COMRT_CXX_API int OpenTrustedFile(const std::string& path, FileDistrust& distrust,
                                  std::string* why = nullptr);
// The same judgement of the file as it stands, made from its folder's and
// its own status without opening it: kNone when a read may open it. For
// choosing among names and for saying why a file is not read; the read
// itself (OpenTrustedFile) judges the descriptor it reads from.
COMRT_CXX_API FileDistrust CheckTrustedFile(const std::string& path, std::string* why = nullptr);
// Reads a trusted file of at most maxBytes whole; a larger one is refused
// as kUnreadable.
COMRT_CXX_API FileDistrust ReadTrustedFile(const std::string& path, std::string& bytes,
                                           size_t maxBytes, std::string* why = nullptr);

// Whether a library may run in this process: its real path (links
// resolved) names a regular file of this user or root that neither group
// nor others may write, in a folder of this user or root that nobody else
// may write either (the sticky bit does not help: others could add a
// library of a name the loader looks for there), and every folder above it
// is this user's or root's and written by others only with the sticky bit
// (as /tmp), so that nobody else can swap the folder or the file between
// this check and the load. kNone with the real path in *real; otherwise the
// reason, with a text that names the file and why in *why.
COMRT_CXX_API FileDistrust CheckTrustedLibrary(const std::string& path, std::string* real,
                                               std::string* why = nullptr);

// The HRESULT of a file that could not be made or written, by its errno:
// E_ACCESSDENIED for no permission (EACCES, EPERM), ERROR_WRITE_PROTECT for
// a read-only file system, ERROR_DISK_FULL for a full one (ENOSPC, EDQUOT),
// ERROR_FILE_EXISTS, ERROR_PATH_NOT_FOUND (ENOENT, ENOTDIR), the Win32
// codes as HRESULT_FROM_WIN32; any other errno (a file too large, a name
// too long, an input or output error, ...) as 0x8004E000 | errno, so that
// the caller can tell the true cause (ErrnoOfFileHresult); E_FAIL for 0.
COMRT_CXX_API HRESULT HresultOfFileError(int error);
// The errno that HresultOfFileError made into hr (EACCES, EROFS, ENOSPC,
// EEXIST, ENOENT for its Win32 codes); 0 for any other HRESULT.
COMRT_CXX_API int ErrnoOfFileHresult(HRESULT hr);

// The temporary folder of this process, "$TMPDIR/corvanta-print.<pid>-XXXXXX/"
// ($TMPDIR unset or empty: /tmp), mode 0700, made on first use and removed
// with its files when the process ends. Empty, with the reason in *error,
// while it cannot be made: $TMPDIR names a missing or read-only folder, or
// one that is not the user's to use. There is no other place to fall back to.
COMRT_CXX_API std::string ProcessTempFolder(std::string* error = nullptr);
// The folder it is made in: "$TMPDIR/" ($TMPDIR unset or empty: "/tmp/").
// While ProcessTempFolder answers empty, errno says why.
COMRT_CXX_API std::string ProcessTempBase();
// Why the temporary base is not safe, when ProcessTempFolder refused it so:
// the first folder of it (links resolved) or above it that another user
// may change, and whether that is because it is theirs or because they may
// write it. Empty folder when the base is safe (or cannot be read).
struct UnsafeFolder {
  std::string folder;
  bool otherUsersFolder = false;
};
COMRT_CXX_API UnsafeFolder UnsafeTempBaseFolder();

// Removes this user's process temporary folders, with their files, whose
// process has ended.
COMRT_CXX_API void SweepStaleTempFolders();

// True while a process of that id exists.
COMRT_CXX_API bool ProcessAlive(pid_t pid);

}  // namespace comrt

#endif
