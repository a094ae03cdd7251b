/*
 * Finds the content folder: a non-empty ZIDOVEZI_CONTENT_DIR wins unchecked, then an existing
 * share/zidovezi/content one level above the executable's folder, then the path compiled in.
 */
#include "platform/Content.h"

#include <unistd.h>

#include <cstdlib>
#include <filesystem>

namespace zv {

namespace fs = std::filesystem;

std::string ContentDir() {
  if (const char* env = std::getenv("ZIDOVEZI_CONTENT_DIR"); env && *env) return env;
  std::error_code ec;
  const fs::path exe = fs::read_symlink("/proc/self/exe", ec);
  if (!ec) {
    const fs::path installed = exe.parent_path().parent_path() / "share" / "zidovezi" / "content";
    if (fs::is_directory(installed, ec)) return installed.string();
  }
  return ZV_SOURCE_CONTENT_DIR;
}

}  // namespace zv
