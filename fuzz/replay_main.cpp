// The driver of a fuzz target in the ordinary build, where there is no
// libFuzzer: hands every file it is given, and every file of each folder it
// is given (in name order), to the target's LLVMFuzzerTestOneInput once, as
// the fuzzer would. A crash or a failed check of the target ends the run as
// it ends a fuzzing run; a target that could not start, an input that could
// not be read and a run without inputs fail too.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size);
extern "C" __attribute__((weak)) int LLVMFuzzerInitialize(int* argc, char*** argv);

namespace {

// The files named on the command line, a folder standing for its files.
bool CollectInputs(int argc, char** argv, std::vector<std::filesystem::path>& inputs) {
  for (int i = 1; i < argc; ++i) {
    const std::filesystem::path path(argv[i]);
    std::error_code error;
    if (std::filesystem::is_directory(path, error)) {
      std::vector<std::filesystem::path> files;
      for (const auto& entry : std::filesystem::directory_iterator(path, error))
        if (entry.is_regular_file()) files.push_back(entry.path());
      std::sort(files.begin(), files.end());
      inputs.insert(inputs.end(), files.begin(), files.end());
    } else if (std::filesystem::is_regular_file(path, error)) {
      inputs.push_back(path);
    } else {
      std::fprintf(stderr, "replay: %s is neither a file nor a folder\n", argv[i]);
      return false;
    }
  }
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  std::vector<std::filesystem::path> inputs;
  if (!CollectInputs(argc, argv, inputs)) return 1;
  if (inputs.empty()) {
    std::fprintf(stderr, "replay: no inputs\n");
    return 1;
  }
  if (LLVMFuzzerInitialize != nullptr && LLVMFuzzerInitialize(&argc, &argv) != 0) {
    std::fprintf(stderr, "replay: the target did not start\n");
    return 1;
  }
  for (const auto& input : inputs) {
    std::ifstream file(input, std::ios::binary);
    const std::string bytes((std::istreambuf_iterator<char>(file)),
                            std::istreambuf_iterator<char>());
    if (!file.good() && !file.eof()) {
      std::fprintf(stderr, "replay: %s could not be read\n", input.c_str());
      return 1;
    }
    std::fprintf(stderr, "replay: %s\n", input.c_str());
    // A buffer of the input's size alone, as the fuzzer gives it, so that a
    // read past the end is one the sanitizers see.
    const std::vector<uint8_t> data(bytes.begin(), bytes.end());
    // The fuzzer reserves every result but 0 and -1 (an input not to keep).
    const int result = LLVMFuzzerTestOneInput(data.data(), data.size());
    if (result != 0 && result != -1) {
      std::fprintf(stderr, "replay: %s gave %d\n", input.c_str(), result);
      return 1;
    }
  }
  std::fprintf(stderr, "replay: %zu inputs\n", inputs.size());
  return 0;
}
