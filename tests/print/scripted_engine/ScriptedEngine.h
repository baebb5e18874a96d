// The test's control over the scripted report engine: the script the engine
// answers by, the log of every call it received, and what it still holds
// open. A test reaches these through dlsym on the library the job wrapper
// bound.
//
// Script lines (one per line, "#" starts a comment):
//   table NAME CAPACITY      a table and the rows one page holds (default:
//                            ":Tabelle1" with 1000)
//   answer FUNCTION VALUE    every call of the function answers VALUE
//   answer FUNCTION#N VALUE  only its N-th call (1-based)
//   watch NAME               a field or variable shown with each placed row
//                            and each closed page
//   file PATH                what the file dialog chooses
//   lastpage N               print option 6 (default 9999)
//
// Log lines: "Function(arguments) = answer" for every call, texts quoted;
// "row page=P table=T NAME=value ..." for each placed row; "page P closed
// NAME=value ..." when a page closes. A call with a job the engine does not
// know logs "bad job" and answers -1.
#ifndef CORVANTA_TESTS_PRINT_SCRIPTED_ENGINE_H
#define CORVANTA_TESTS_PRINT_SCRIPTED_ENGINE_H

#define SCRIPTED_ENGINE_EXPORT __attribute__((visibility("default")))

extern "C" {
// Forgets every job, the log and the script, and takes the new script.
SCRIPTED_ENGINE_EXPORT void ScriptedEngineReset(const char* script);
// The log so far, one line each, "\n"-terminated.
SCRIPTED_ENGINE_EXPORT const char* ScriptedEngineLog();
// Jobs opened and not closed; prints started and not ended.
SCRIPTED_ENGINE_EXPORT int ScriptedEngineOpenJobs();
SCRIPTED_ENGINE_EXPORT int ScriptedEngineOpenPrints();
}

#endif
