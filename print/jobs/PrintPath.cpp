#include "print/jobs/PrintPath.h"

#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <memory>
#include <string_view>
#include <vector>

#include "common/AsciiText.h"
#include "comrt/private_files.hpp"

namespace {

bool IsSeparator(OLECHAR c) { return c == u'\\' || c == u'/'; }

bool PathExists(const std::string& path) { return ::access(path.c_str(), F_OK) == 0; }

// Whether the name is there as anything but a folder (a link counts as
// itself).
bool ExistsAsNonFolder(const std::string& path) {
  struct stat st {};
  return ::lstat(path.c_str(), &st) == 0 && !S_ISDIR(st.st_mode);
}

// A regular file that the user cannot trust to hold their settings.
// Judged by look (comrt::CheckTrustedFile): the read that follows opens the
// file once and judges the descriptor it reads.
bool Untrusted(const std::string& path) {
  return comrt::CheckTrustedFile(path) != comrt::FileDistrust::kNone && ExistsAsNonFolder(path);
}

// The entry of folder whose name equals name ignoring case; the first in
// byte order when several do, so the choice does not depend on the
// directory's order, and of those a file the user can trust before one
// they cannot (when trusted is asked for). Empty when none.
std::string MatchInFolder(const std::string& folder, std::string_view name, bool trusted) {
  std::unique_ptr<DIR, int (*)(DIR*)> dir(::opendir(folder.empty() ? "." : folder.c_str()),
                                          ::closedir);
  if (!dir) return {};
  std::vector<std::string> matches;
  while (const dirent* entry = ::readdir(dir.get())) {
    const std::string_view candidate(entry->d_name);
    if (candidate == "." || candidate == ".." || !ascii::EqualNoCase(candidate, name)) continue;
    matches.emplace_back(candidate);
  }
  std::sort(matches.begin(), matches.end());
  if (trusted)
    for (const std::string& match : matches)
      if (!Untrusted((folder.empty() ? "" : folder) + match)) return match;
  return matches.empty() ? std::string() : matches.front();
}

}  // namespace

int PrintPath::FileNameStart(const CBstrEx& path) {
  const std::u16string_view text = path.View();
  for (std::size_t i = text.size(); i > 0; --i)
    if (IsSeparator(text[i - 1])) return int(i);
  return 0;
}

CBstrEx PrintPath::FileName(const CBstrEx& path) {
  return CBstrEx(path.View().substr(std::size_t(FileNameStart(path))));
}

CBstrEx PrintPath::Folder(const CBstrEx& path) {
  return CBstrEx(path.View().substr(0, std::size_t(FileNameStart(path))));
}

bool PrintPath::EndsWithSeparator(const CBstrEx& path) {
  const std::u16string_view text = path.View();
  return !text.empty() && IsSeparator(text.back());
}

int PrintPath::ReplaceInFileName(CBstrEx& path, const OLECHAR* oldText, const OLECHAR* newText) {
  CBstrEx name = FileName(path);
  const int count = name.Replace(oldText, newText);
  if (count > 0) path = Folder(path) + name;
  return count;
}

std::string PrintPath::Resolve(const CBstrEx& path, bool* trusted) {
  if (trusted != nullptr) *trusted = false;
  std::string utf8 = path.ToUtf8();
  if (utf8.find('\0') != std::string::npos) return {};
  std::replace(utf8.begin(), utf8.end(), '\\', '/');
  if (utf8.empty()) return utf8;
  // The path as written: a file the user can trust, or a folder (or what
  // cannot be looked at) that is there. The trust check tells a missing
  // file itself, so only a file it refuses is looked for again.
  if (const comrt::FileDistrust distrust = comrt::CheckTrustedFile(utf8);
      distrust == comrt::FileDistrust::kNone) {
    if (trusted != nullptr) *trusted = true;
    return utf8;
  } else if (distrust != comrt::FileDistrust::kMissing && PathExists(utf8) &&
             !ExistsAsNonFolder(utf8)) {
    return utf8;
  }

  // Walk the components; keep each that exists as written, look up each
  // that does not.
  std::string resolved = utf8.front() == '/' ? "/" : "";
  std::size_t pos = utf8.front() == '/' ? 1 : 0;
  while (pos <= utf8.size()) {
    std::size_t end = utf8.find('/', pos);
    if (end == std::string::npos) end = utf8.size();
    const std::string_view component(utf8.data() + pos, end - pos);
    pos = end + 1;
    if (component.empty()) continue;
    std::string next = resolved + std::string(component);
    const bool last = end == utf8.size();
    // The last component as it stands only when it is a file the user can
    // trust; else a match that is (another user's lower-case copy of a
    // shipped layout is passed over for the shipped one).
    if ((!PathExists(next) || (last && Untrusted(next))) && component != "." && component != "..") {
      const std::string match = MatchInFolder(resolved, component, last);
      if (match.empty()) return utf8;
      next = resolved + match;
    }
    resolved = next;
    if (end < utf8.size()) resolved += '/';
  }
  return resolved;
}

bool PrintPath::Exists(const CBstrEx& path) {
  const std::string resolved = Resolve(path);
  return !resolved.empty() && PathExists(resolved);
}

std::string PrintPath::Distrusted(const std::string& resolved) {
  std::string why;
  const comrt::FileDistrust distrust = comrt::CheckTrustedFile(resolved, &why);
  return distrust == comrt::FileDistrust::kNone || distrust == comrt::FileDistrust::kMissing
             ? std::string()
             : why;
}

bool PrintPath::ExistsAsWritten(const CBstrEx& path) {
  std::string utf8 = path.ToUtf8();
  if (utf8.empty() || utf8.find('\0') != std::string::npos) return false;
  std::replace(utf8.begin(), utf8.end(), '\\', '/');
  struct stat st {};
  return ::lstat(utf8.c_str(), &st) == 0;
}
