// The application this runtime serves, as the build names it (from the
// project's name, see platform/CMakeLists.txt): the name of its folders
// (the user's settings, data and state folders, the process's temporary
// folder), of the application object the widget side makes, and the prefix
// of the environment variables the runtime reads.
#ifndef COMRT_SRC_CORE_APPLICATION_HPP
#define COMRT_SRC_CORE_APPLICATION_HPP

#if !defined(COMRT_APPLICATION_NAME) || !defined(COMRT_TEMP_FOLDER_STEM) || \
    !defined(COMRT_VARIABLE_PREFIX)
#error "the build names the application the runtime serves"
#endif

namespace comrt::application {

// The folder name below the user's settings, data and state bases.
inline constexpr char kName[] = COMRT_APPLICATION_NAME;
// The stem of the process's temporary folder, "<stem>.<pid>-XXXXXX".
inline constexpr char kTempFolderStem[] = COMRT_TEMP_FOLDER_STEM;
// The registry store a process uses instead of the user's own.
inline constexpr char kRegistryVariable[] = COMRT_VARIABLE_PREFIX "REGISTRY";
// "1": a batch run, whose message boxes go to standard error.
inline constexpr char kBatchVariable[] = COMRT_VARIABLE_PREFIX "BATCH";

}  // namespace comrt::application

#endif
