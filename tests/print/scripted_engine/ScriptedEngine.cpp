// A report engine for the tests only: it records every call with its
// arguments and answers as the script says, and keeps just enough of a
// print to answer like an engine: pages, tables with a capacity per page,
// enabled tables, variables and fields. Never installed or registered.
//
// Built a second time with CORVANTA_ENGINE_WITHOUT_FIELDS_END, lacking
// LlPrintFieldsEnd, for the binding's missing-function case.
#include "ScriptedEngine.h"

#include <cstring>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "print/invoice/ReportEngineAbi.h"

namespace {

// Plays a report engine in memory: a call is turned into text, the job is looked up through Find,
// Answer picks the result, and Log writes the line and hands the result back. State sits in one
// static Engine behind E(), which ScriptedEngineReset replaces. The script has to be loaded before
// LlJobOpen, because a job copies the table list when it is opened. Within a print, LlPrint begins
// pages, LlPrintFields fills the tables' row counts, and ClosePage empties them again. Script
// answers also steer state: a refused LlPrint, for example, turns no page.
struct Table {
  std::string name;
  int capacity = 0;
  int used = 0;
  bool enabled = true;
};

struct Job {
  bool printing = false;
  // True once LlPrint or a placed row has begun the current page; without it no page is logged as
  // closed.
  bool pageStarted = false;
  int page = 1;
  // Variables and fields share this map, so a field replaces a variable of the same name. Page
  // changes leave it alone.
  std::map<std::string, std::string> values;
  std::map<LONG, std::string> printOptionStrings;
  // The job's own copy, so two open jobs fill their pages independently.
  std::vector<Table> tables;
};

struct Engine {
  std::vector<Table> tables;
  // Calls so far under each name given to Answer; this is the N that "Name#N" is matched against.
  std::map<std::string, int> calls;
  std::map<std::string, LONG> answers;  // "Name" or "Name#N"
  std::vector<std::string> watched;
  std::string chosenFile;
  LONG lastPage = 9999;
  // The handle LlJobOpen gives out when the script names none.
  LONG nextJob = 1;
  std::map<LONG, Job> jobs;
  std::string log;
};

// Built on first use and shared by all functions here. A reset assigns into the same object, so
// the reference stays valid while its contents change.
Engine& E() {
  static Engine engine;
  return engine;
}

// Keeps a null pointer apart from an empty text in the log: NULL against "".
std::string Quote(const char* text) { return text ? "\"" + std::string(text) + "\"" : "NULL"; }

// The answer of this call of the function: the script's, else the default.
LONG Answer(const std::string& name, LONG fallback) {
  // The call is counted even when no script line matches, so N counts calls that reached this
  // point, not scripted answers.
  Engine& e = E();
  const int n = ++e.calls[name];
  // The numbered answer is tried before the general one. With "answer LlPrint -5" and "answer
  // LlPrint#2 0", calls 1 and 3 give -5 and call 2 gives 0.
  if (auto it = e.answers.find(name + "#" + std::to_string(n)); it != e.answers.end())
    return it->second;
  if (auto it = e.answers.find(name); it != e.answers.end()) return it->second;
  return fallback;
}

// Returns the answer so that a caller can log and return in one expression. The line is appended
// when this runs, so whatever a function logged before it stands above its own call line.
LONG Log(const std::string& call, LONG answer) {
  E().log += call + " = " + std::to_string(answer) + "\n";
  return answer;
}

// The job, or null with "bad job" logged.
Job* Find(LONG job, const std::string& call) {
  // The pointer goes into the map and holds until the job is closed or the engine is reset.
  // Callers return on null before asking Answer, so a call with a bad job uses up no "#N".
  auto it = E().jobs.find(job);
  if (it != E().jobs.end()) return &it->second;
  E().log += call + " bad job\n";
  return nullptr;
}

// Names appear in the order of the script's watch lines. A name never defined shows as <unset>,
// one defined as empty shows as "NAME=".
std::string Watched(const Job& job) {
  std::string text;
  for (const std::string& name : E().watched) {
    auto it = job.values.find(name);
    text += " " + name + "=" + (it == job.values.end() ? "<unset>" : it->second);
  }
  return text;
}

void ClosePage(Job& job) {
  // Logged before the number goes up, so the line names the page that ended and shows the values
  // held at that moment.
  E().log += "page " + std::to_string(job.page) + " closed" + Watched(job) + "\n";
  ++job.page;
  job.pageStarted = false;
  // Gives the next page its full room; whether a table is enabled carries over.
  for (Table& t : job.tables) t.used = 0;
}

// The first table of that name, or null; a null name matches nothing.
Table* FindTable(Job& job, const char* name) {
  for (Table& t : job.tables)
    if (name && t.name == name) return &t;
  return nullptr;
}

}  // namespace

extern "C" {

void ScriptedEngineReset(const char* script) {
  // Drops the old log as well, so a pointer taken from ScriptedEngineLog before this must not be
  // used afterwards.
  E() = Engine{};
  std::istringstream lines(script ? script : "");
  // The first word of a line decides. Empty lines, comments and unknown words match no branch and
  // are passed over.
  for (std::string line; std::getline(lines, line);) {
    std::istringstream words(line);
    std::string word;
    words >> word;
    if (word == "table") {
      Table t;
      // Read word by word, so a name ends at the first blank; the same holds for the path of a
      // file line.
      words >> t.name >> t.capacity;
      E().tables.push_back(t);
    } else if (word == "answer") {
      std::string name;
      LONG value = 0;
      words >> name >> value;
      E().answers[name] = value;
    } else if (word == "watch") {
      std::string name;
      words >> name;
      E().watched.push_back(name);
    } else if (word == "file") {
      words >> E().chosenFile;
    } else if (word == "lastpage") {
      words >> E().lastPage;
    }
  }
  // Added only when the script names no table. A script with "table :Items 3" has that one table
  // and no ":Tabelle1".
  if (E().tables.empty()) E().tables.push_back(Table{":Tabelle1", 1000});
}

// Points into the live log; a later call that logs may move the text, so a caller has to copy what
// it wants to keep.
const char* ScriptedEngineLog() { return E().log.c_str(); }

int ScriptedEngineOpenJobs() { return static_cast<int>(E().jobs.size()); }

int ScriptedEngineOpenPrints() {
  int open = 0;
  // A job that is open but not between a successful print start and its LlPrintEnd counts as 0.
  for (const auto& [handle, job] : E().jobs) open += job.printing ? 1 : 0;
  return open;
}

// ---- The engine's functions ---------------------------------------------------------

LONG LlGetVersion(LONG item) {
  return Log("LlGetVersion(" + std::to_string(item) + ")", Answer("LlGetVersion", 8));
}

LONG LlJobOpen(LONG language) {
  Engine& e = E();
  // The answer is itself the handle. "answer LlJobOpen#1 7" opens job 7 and makes 8 the next
  // default; 0 or a negative answer opens nothing and leaves the counter as it was.
  const LONG answer = Answer("LlJobOpen", e.nextJob);
  if (answer > 0) {
    Job job;
    job.tables = e.tables;
    // A handle answered a second time gets a fresh job in place of the old one.
    e.jobs[answer] = job;
    e.nextJob = answer + 1;
  }
  return Log("LlJobOpen(" + std::to_string(language) + ")", answer);
}

void LlJobClose(LONG job) {
  const std::string call = "LlJobClose(" + std::to_string(job) + ")";
  Job* j = Find(job, call);
  if (!j) return;
  // Closing during a print is noted on a line of its own and the job is removed all the same. No
  // page is closed here.
  if (j->printing) E().log += call + " while printing\n";
  E().jobs.erase(job);
  E().log += call + "\n";
}

LONG LlSetOption(LONG job, LONG option, LONG value) {
  const std::string call = "LlSetOption(" + std::to_string(job) + ", " + std::to_string(option) +
                           ", " + std::to_string(value) + ")";
  if (!Find(job, call)) return -1;
  return Log(call, Answer("LlSetOption", 0));
}

LONG LlSetOptionStringA(LONG job, LONG option, const char* value) {
  const std::string call = "LlSetOptionStringA(" + std::to_string(job) + ", " +
                           std::to_string(option) + ", " + Quote(value) + ")";
  if (!Find(job, call)) return -1;
  return Log(call, Answer("LlSetOptionStringA", 0));
}

LONG LlSelectFileDlgTitleExA(LONG job, HWND parent, const char* title, LONG type, char* buffer,
                             LONG bufferSize, void* reserved) {
  // The text is built before the buffer is written, so the log shows the file name the caller
  // passed in, not the chosen one.
  const std::string call = "LlSelectFileDlgTitleExA(" + std::to_string(job) + ", " +
                           std::to_string(parent) + ", " + Quote(title) + ", " +
                           std::to_string(type) + ", " + Quote(buffer) + ", " +
                           std::to_string(bufferSize) + ", " + (reserved ? "ptr" : "NULL") + ")";
  if (!Find(job, call)) return -1;
  const LONG answer = Answer("LlSelectFileDlgTitleExA", 0);
  // The buffer is left untouched when the answer is negative or the script has no file line. A
  // longer path is cut to fit: "/a/b.lst" in a buffer of 5 becomes "/a/b" and the terminator.
  if (answer >= 0 && !E().chosenFile.empty() && bufferSize > 0) {
    std::strncpy(buffer, E().chosenFile.c_str(), static_cast<size_t>(bufferSize) - 1);
    buffer[bufferSize - 1] = '\0';
  }
  return Log(call, answer);
}

// Leaves the values defined so far in place, as LlDefineFieldStart does.
LONG LlDefineVariableStart(LONG job) {
  const std::string call = "LlDefineVariableStart(" + std::to_string(job) + ")";
  if (!Find(job, call)) return -1;
  return Log(call, Answer("LlDefineVariableStart", 0));
}

LONG LlDefineFieldStart(LONG job) {
  const std::string call = "LlDefineFieldStart(" + std::to_string(job) + ")";
  if (!Find(job, call)) return -1;
  return Log(call, Answer("LlDefineFieldStart", 0));
}

namespace {

// Shared by the three define calls. The function's name is also the name the script is asked for,
// so each of them has its own answers and its own count.
LONG Define(const char* function, LONG job, const char* name, const char* value,
            const std::string& extra) {
  const std::string call = std::string(function) + "(" + std::to_string(job) + ", " + Quote(name) +
                           ", " + Quote(value) + extra + ")";
  Job* j = Find(job, call);
  if (!j) return -1;
  // Stored before the answer is known, so a scripted error does not keep the value out. A null
  // value is kept as an empty text; a null name is only logged.
  if (name) j->values[name] = value ? value : "";
  return Log(call, Answer(function, 0));
}

}  // namespace

LONG LlDefineVariableA(LONG job, const char* name, const char* value) {
  return Define("LlDefineVariableA", job, name, value, "");
}

LONG LlDefineFieldA(LONG job, const char* name, const char* value) {
  return Define("LlDefineFieldA", job, name, value, "");
}

LONG LlDefineFieldExtA(LONG job, const char* name, const char* value, LONG fieldType,
                       void* handler) {
  return Define("LlDefineFieldExtA", job, name, value,
                ", " + std::to_string(fieldType) + ", " + (handler ? "ptr" : "NULL"));
}

LONG LlDefineLayoutA(LONG job, HWND parent, const char* title, LONG type, const char* project) {
  const std::string call = "LlDefineLayoutA(" + std::to_string(job) + ", " +
                           std::to_string(parent) + ", " + Quote(title) + ", " +
                           std::to_string(type) + ", " + Quote(project) + ")";
  if (!Find(job, call)) return -1;
  return Log(call, Answer("LlDefineLayoutA", 0));
}

LONG LlPrintGetOptionStringA(LONG job, LONG option, char* buffer, LONG bufferSize) {
  const std::string call = "LlPrintGetOptionStringA(" + std::to_string(job) + ", " +
                           std::to_string(option) + ", " + std::to_string(bufferSize) + ")";
  Job* j = Find(job, call);
  if (!j) return -1;
  if (bufferSize > 0) {
    // An option that was never set reads as an empty text, because the lookup creates an empty
    // entry.
    std::strncpy(buffer, j->printOptionStrings[option].c_str(),
                 static_cast<size_t>(bufferSize) - 1);
    buffer[bufferSize - 1] = '\0';
  }
  return Log(call + " \"" + buffer + "\"", Answer("LlPrintGetOptionStringA", 0));
}

LONG LlPrintSetOptionStringA(LONG job, LONG option, const char* value) {
  const std::string call = "LlPrintSetOptionStringA(" + std::to_string(job) + ", " +
                           std::to_string(option) + ", " + Quote(value) + ")";
  Job* j = Find(job, call);
  if (!j) return -1;
  // Kept per option number for LlPrintGetOptionStringA to hand back.
  j->printOptionStrings[option] = value ? value : "";
  return Log(call, Answer("LlPrintSetOptionStringA", 0));
}

LONG LlPrintWithBoxStartA(LONG job, LONG type, const char* project, LONG destination, LONG boxType,
                          HWND parent, const char* title) {
  const std::string call = "LlPrintWithBoxStartA(" + std::to_string(job) + ", " +
                           std::to_string(type) + ", " + Quote(project) + ", " +
                           std::to_string(destination) + ", " + std::to_string(boxType) + ", " +
                           std::to_string(parent) + ", " + Quote(title) + ")";
  Job* j = Find(job, call);
  if (!j) return -1;
  const LONG answer = Answer("LlPrintWithBoxStartA", 0);
  // A negative answer leaves the job's print state as it was.
  if (answer >= 0) {
    j->printing = true;
    j->page = 1;
    j->pageStarted = false;
    // Rebuilt from name and capacity alone, which sets the used rows to 0 and enables a table
    // again that an earlier print had switched off.
    for (Table& t : j->tables) t = Table{t.name, t.capacity};
  }
  return Log(call, answer);
}

// The value is logged but not stored; LlPrintGetOption does not hand it back.
LONG LlPrintSetOption(LONG job, LONG option, LONG value) {
  const std::string call = "LlPrintSetOption(" + std::to_string(job) + ", " +
                           std::to_string(option) + ", " + std::to_string(value) + ")";
  if (!Find(job, call)) return -1;
  return Log(call, Answer("LlPrintSetOption", 0));
}

LONG LlPrintGetOption(LONG job, LONG option) {
  const std::string call =
      "LlPrintGetOption(" + std::to_string(job) + ", " + std::to_string(option) + ")";
  if (!Find(job, call)) return -1;
  // The option number is part of the name, so "answer LlPrintGetOption#6 5" is the answer for
  // option 6, and calls are counted per option.
  return Log(call,
             Answer("LlPrintGetOption#" + std::to_string(option), option == 6 ? E().lastPage : 0));
}

LONG LlPrintOptionsDialogA(LONG job, HWND parent, const char* title) {
  const std::string call = "LlPrintOptionsDialogA(" + std::to_string(job) + ", " +
                           std::to_string(parent) + ", " + Quote(title) + ")";
  if (!Find(job, call)) return -1;
  return Log(call, Answer("LlPrintOptionsDialogA", 0));
}

LONG LlPrintGetPrinterInfoA(LONG job, char* printer, LONG printerSize, char* port, LONG portSize) {
  const std::string call = "LlPrintGetPrinterInfoA(" + std::to_string(job) + ", " +
                           std::to_string(printerSize) + ", " + std::to_string(portSize) + ")";
  if (!Find(job, call)) return -1;
  std::strncpy(printer, "Scripted Printer", static_cast<size_t>(printerSize) - 1);
  std::strncpy(port, "lp9", static_cast<size_t>(portSize) - 1);
  return Log(call, Answer("LlPrintGetPrinterInfoA", 0));
}

LONG LlPrintSetBoxTextA(LONG job, const char* text, LONG percent) {
  const std::string call = "LlPrintSetBoxTextA(" + std::to_string(job) + ", " + Quote(text) + ", " +
                           std::to_string(percent) + ")";
  if (!Find(job, call)) return -1;
  return Log(call, Answer("LlPrintSetBoxTextA", 0));
}

LONG LlPrint(LONG job) {
  const std::string call = "LlPrint(" + std::to_string(job) + ")";
  Job* j = Find(job, call);
  if (!j) return -1;
  const LONG answer = Answer("LlPrint", 0);
  if (answer == 0) {
    // The first LlPrint of a print just begins page 1; a later one ends the page in progress
    // first. "page 1 closed" therefore stands above the line of the LlPrint that caused it.
    if (j->pageStarted) ClosePage(*j);
    j->pageStarted = true;
  }
  return Log(call, answer);
}

LONG LlPrintFields(LONG job) {
  const std::string call = "LlPrintFields(" + std::to_string(job) + ")";
  Job* j = Find(job, call);
  if (!j) return -1;
  // A scripted answer other than 0 skips the check for room and places nothing; a scripted 0 still
  // has to pass it. With capacity 2, rows one and two go in at used 0 and 1, and the third finds 2
  // >= 2 and gets -998. One full table holds the row back from all. Capacity 0 still takes one row
  // per page.
  LONG answer = Answer("LlPrintFields", 0);
  // A row fits when every enabled table has room; an empty table area
  // always takes it.
  if (answer == 0)
    for (const Table& t : j->tables)
      if (t.enabled && t.used > 0 && t.used >= t.capacity) answer = -998;
  // Logged ahead of the row lines, so the placed rows follow the call that placed them.
  Log(call, answer);
  if (answer == 0) {
    // A row placed without an LlPrint before it also begins the page, so LlPrintEnd will close it.
    j->pageStarted = true;
    for (Table& t : j->tables) {
      if (!t.enabled) continue;
      ++t.used;
      E().log += "row page=" + std::to_string(j->page) + " table=" + t.name + Watched(*j) + "\n";
    }
  }
  return answer;
}

LONG LlPrintEnableObjectA(LONG job, const char* object, LONG enable) {
  const std::string call = "LlPrintEnableObjectA(" + std::to_string(job) + ", " + Quote(object) +
                           ", " + std::to_string(enable) + ")";
  Job* j = Find(job, call);
  if (!j) return -1;
  Table* t = FindTable(*j, object);
  // Takes effect whatever the script answers. A disabled table gets no rows and cannot hold one
  // back.
  if (t) t->enabled = enable != 0;
  return Log(call, Answer("LlPrintEnableObjectA", t ? 0 : -1));
}

LONG LlPrintGetRemainingItemsPerTableA(LONG job, const char* table) {
  const std::string call =
      "LlPrintGetRemainingItemsPerTableA(" + std::to_string(job) + ", " + Quote(table) + ")";
  Job* j = Find(job, call);
  if (!j) return -1;
  // By default the free rows of the current page, never below 0: capacity 3 with 1 used gives 2.
  // An unknown table gives -1.
  const Table* t = FindTable(*j, table);
  return Log(call, Answer("LlPrintGetRemainingItemsPerTableA",
                          t ? (t->capacity > t->used ? t->capacity - t->used : 0) : -1));
}

LONG LlPrintGetCurrentPage(LONG job) {
  const std::string call = "LlPrintGetCurrentPage(" + std::to_string(job) + ")";
  Job* j = Find(job, call);
  if (!j) return -1;
  return Log(call, Answer("LlPrintGetCurrentPage", j->page));
}

#ifndef CORVANTA_ENGINE_WITHOUT_FIELDS_END
LONG LlPrintFieldsEnd(LONG job) {
  const std::string call = "LlPrintFieldsEnd(" + std::to_string(job) + ")";
  Job* j = Find(job, call);
  if (!j) return -1;
  // The default is 0, so -998 comes only from the script. The page is then closed and not begun
  // again, so the caller's next LlPrint starts the following page without closing one twice.
  const LONG answer = Answer("LlPrintFieldsEnd", 0);
  // The footers go to the next page.
  if (answer == -998) ClosePage(*j);
  return Log(call, answer);
}
#endif

LONG LlPrintEnd(LONG job, LONG flag) {
  const std::string call = "LlPrintEnd(" + std::to_string(job) + ", " + std::to_string(flag) + ")";
  Job* j = Find(job, call);
  if (!j) return -1;
  // An end without a start is noted but still answered, and closes no page.
  if (!j->printing) E().log += call + " without a print\n";
  // The last page has no LlPrint after it, so it is closed here, above the line of LlPrintEnd.
  if (j->printing && j->pageStarted) ClosePage(*j);
  // Cleared whatever the answer is; the job stays open and can start another print.
  j->printing = false;
  return Log(call, Answer("LlPrintEnd", 0));
}

// Nothing is shown; the call is logged and answered, and LlPreviewDeleteFilesA likewise touches no
// file.
LONG LlPreviewDisplayA(LONG job, const char* project, const char* folder, HWND parent) {
  const std::string call = "LlPreviewDisplayA(" + std::to_string(job) + ", " + Quote(project) +
                           ", " + Quote(folder) + ", " + std::to_string(parent) + ")";
  if (!Find(job, call)) return -1;
  return Log(call, Answer("LlPreviewDisplayA", 0));
}

LONG LlPreviewDeleteFilesA(LONG job, const char* project, const char* folder) {
  const std::string call = "LlPreviewDeleteFilesA(" + std::to_string(job) + ", " + Quote(project) +
                           ", " + Quote(folder) + ")";
  if (!Find(job, call)) return -1;
  return Log(call, Answer("LlPreviewDeleteFilesA", 0));
}

}  // extern "C"
