// What a program says when a server library it needs is not registered in
// the registry store of the process: the store's path and the command that
// registers the library. regsvr and the server libraries lie beside the
// runtime, in the build (build/bin) as in an installed tree
// (the library folder of the install), so the command names them where
// this runtime runs.
#include <stdlib.h>
#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <string>
#include <string_view>

#include "comrt/com.h"
#include "comrt/format.hpp"
#include "comrt/module.h"
#include "comrt/registry.h"

namespace {

// The runtime's own words, in English; a program gives its own for its
// languages (comrt_SetNotRegisteredWords).
// %s the library, the store, the command.
constexpr const char* kNotRegistered =
    "The component '%s' is not registered in the registry store '%s'. Register it with: %s";
// %s the library, the store, the loader's reason, the command.
constexpr const char* kDoesNotLoad =
    "The component '%s' is registered in the registry store '%s' with a library that cannot be "
    "loaded (%s). Register it again with: %s";

std::atomic<comrt_NotRegisteredWords> g_words{nullptr};

// The program's words for the language, else the runtime's own.
const char* WordsFor(LANGID language, bool loads) {
  if (const comrt_NotRegisteredWords words = g_words.load(std::memory_order_acquire)) {
    if (const char* own = words(language, loads ? 1 : 0); own && *own) return own;
  }
  return loads ? kDoesNotLoad : kNotRegistered;
}

// A word of a shell command: as it stands when it holds only characters the
// shell takes literally, else in single quotes.
std::string ShellWord(std::string_view word) {
  bool plain = !word.empty();
  for (const char c : word) {
    const bool safe = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
                      std::string_view("/._-+:,@%=").find(c) != std::string_view::npos;
    plain = plain && safe;
  }
  if (plain) return std::string(word);
  std::string quoted = "'";
  for (const char c : word) {
    if (c == '\'')
      quoted += "'\\''";
    else
      quoted += c;
  }
  return quoted + "'";
}

// regsvr beside the runtime and the library beside it; each by its name
// alone where it is not there.
std::string RegistrationCommand(std::string_view library, const std::string& store) {
  // The folder as it is, without the links or ".." of the path the library
  // was loaded by.
  std::string folder = comrt::module_folder(comrt::this_module());
  if (char* real = realpath(folder.c_str(), nullptr)) {
    folder = std::string(real) + "/";
    std::free(real);
  }
  const std::string tool = folder + "regsvr";
  const std::string server = folder + std::string(library);
  std::string command = access(tool.c_str(), X_OK) == 0 ? ShellWord(tool) : "regsvr";
  command += " --store " + ShellWord(store) + " ";
  command += access(server.c_str(), F_OK) == 0 ? ShellWord(server) : ShellWord(library);
  return command;
}

}  // namespace

void comrt_SetNotRegisteredWords(comrt_NotRegisteredWords words) {
  g_words.store(words, std::memory_order_release);
}

comrt_NotRegisteredWords comrt_NotRegisteredWordsSet(void) {
  return g_words.load(std::memory_order_acquire);
}

const char* comrt_ServerNotRegisteredText(LANGID language, const char* library, HRESULT why) {
  thread_local std::string text;
  text.clear();
  const bool missing = why == REGDB_E_CLASSNOTREG || why == CO_E_CLASSSTRING;
  // E_ACCESSDENIED: the library is one the user cannot trust.
  const bool broken = why == CO_E_DLLNOTFOUND || why == CO_E_ERRORINDLL || why == E_ACCESSDENIED;
  if ((!missing && !broken) || !library || !*library) return text.c_str();
  try {
    const std::string store = comrt_RegistryStorePath();
    const std::string command = RegistrationCommand(library, store);
    if (missing) {
      text = comrt::format(WordsFor(language, false), library, store, command);
    } else {
      const std::string reason = *comrt_LastLoadError() ? comrt_LastLoadError() : "?";
      text = comrt::format(WordsFor(language, true), library, store, reason, command);
    }
  } catch (...) {
    text.clear();
  }
  return text.c_str();
}
