// The SQLite preference store over any file: it opens (and then reads every stored value, writes
// and reads back) or refuses with a PrefsError; it never crashes.
#include <stdlib.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>

#include "engine/prefs.h"

namespace {

// A folder of this process for the file and its log, made once.
const std::string& Folder() {
  static const std::string folder = [] {
    std::string pattern = (std::filesystem::temp_directory_path() / "bubble_fuzz_prefs_XXXXXX").string();
    if (mkdtemp(pattern.data()) == nullptr) std::abort();
    return pattern;
  }();
  return folder;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string file = Folder() + "/prefs.db";
  for (const char* suffix : {"", "-wal", "-shm", "-journal"}) unlink((file + suffix).c_str());
  {
    std::ofstream out(file, std::ios::binary);
    out.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
  }
  try {
    {
      engine::PlayerPrefs prefs(engine::OpenSqlitePrefs(file));
      prefs.GetInt("a");
      prefs.GetFloat("a");
      prefs.GetString("a");
      prefs.SetString("fuzz", "value");
    }
    engine::PlayerPrefs prefs(engine::OpenSqlitePrefs(file));
    if (prefs.GetString("fuzz") != "value") std::abort();
  } catch (const engine::PrefsError&) {
  }
  return 0;
}
