/*
 * Finds, parses and caches message catalogs. LoadMsgCatalog looks in the process-wide cache first;
 * on a miss it walks the folders from SearchFolders, parses the first readable file with Parse and
 * stores the outcome. Tables are immutable and shared, so catalogs loaded under the same name and
 * setting use one table. GetCatalogMsg returns a KIVMsg that only points into that table, so the
 * message must not outlive the last owner of it.
 */
#include "platform/sys/msg_catalog.h"

#include <dlfcn.h>
#include <sys/stat.h>

#include <fstream>
#include <mutex>
#include <sstream>
#include <vector>

#ifndef DXSDMSTEP_DATA_DIR
#define DXSDMSTEP_DATA_DIR "/usr/local/share/dxsdmstep"
#endif

namespace {

// Guards g_cache, and is held through file reading too, so that two threads do not parse the same
// catalog twice.
std::mutex g_lock;
// Key: catalog name and the search path setting it was resolved under.
std::unordered_map<std::string, std::shared_ptr<const KIVMsgCatalog::Table>> g_cache;

bool IsFile(const std::string& path) {
  struct stat st;
  return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

std::string LibraryFolder() {
  Dl_info info;
  // Looking up this function's own address gives the path of the binary that contains this code.
  if (dladdr(reinterpret_cast<void*>(&LibraryFolder), &info) && info.dli_fname) {
    std::string p = info.dli_fname;
    auto slash = p.rfind('/');
    if (slash != std::string::npos) return p.substr(0, slash);
  }
  return ".";
}

std::vector<std::string> SearchFolders(const char* setting) {
  std::vector<std::string> folders;
  if (setting) {
    std::string s = setting;
    size_t b = 0;
    // Empty parts are skipped: "a::b" gives the folders a and b.
    while (b <= s.size()) {
      size_t e = s.find(':', b);
      if (e == std::string::npos) e = s.size();
      if (e > b) folders.push_back(s.substr(b, e - b));
      b = e + 1;
    }
  }
  folders.push_back(DXSDMSTEP_DATA_DIR);
  folders.push_back(LibraryFolder());
  // An installed copy moved to another prefix: lib/ (or bin/) beside share/.
  folders.push_back(LibraryFolder() + "/../share/dxsdmstep");
  return folders;
}

}  // namespace

KIVUnicodeString KIVMsg::BuildMessage() const { return text_ ? KIVUnicodeString(*text_) : KIVUnicodeString(); }

const std::string& KIVMsg::Utf8() const {
  static const std::string empty;
  return text_ ? *text_ : empty;
}

KIVMsgCatalog::Table KIVMsgCatalog::Parse(const std::string& text) {
  Table table;
  size_t i = 0, n = text.size();
  auto skipSpace = [&] {
    while (i < n && (text[i] == ' ' || text[i] == '\t' || text[i] == '\r' || text[i] == '\n')) ++i;
  };
  // Each pass handles one comment or entry. Malformed input is skipped, not reported, and the
  // entries around it are still kept.
  while (i < n) {
    skipSpace();
    if (i >= n) break;
    if (text[i] == '#') {  // comment line
      while (i < n && text[i] != '\n') ++i;
      continue;
    }
    size_t keyStart = i;
    while (i < n && text[i] != '=' && text[i] != '\n') ++i;
    // The line ended before any '=', so it holds no entry.
    if (i >= n || text[i] != '=') continue;
    size_t keyEnd = i;
    while (keyEnd > keyStart && (text[keyEnd - 1] == ' ' || text[keyEnd - 1] == '\t')) --keyEnd;
    std::string key = text.substr(keyStart, keyEnd - keyStart);
    ++i;
    // This skips line ends too, so the quoted text may start on a later line than its key.
    skipSpace();
    if (i >= n || text[i] != '"') continue;
    ++i;
    std::string value;
    while (i < n && text[i] != '"') {
      char c = text[i++];
      if (c == '\\' && i < n) {
        char e = text[i++];
        switch (e) {
          case 'n': value.push_back('\n'); break;
          case 't': value.push_back('\t'); break;
          case '"': value.push_back('"'); break;
          case '\\': value.push_back('\\'); break;
          // An unknown escape keeps its backslash: \q stays as the two characters \q.
          default: value.push_back('\\'); value.push_back(e); break;
        }
      } else {
        value.push_back(c);
      }
    }
    if (i < n) ++i;  // closing quote
    while (i < n && text[i] != '\n' && text[i] != ';') ++i;
    if (i < n && text[i] == ';') ++i;
    // emplace leaves an existing key alone, so the first of two entries with the same key wins.
    table.emplace(std::move(key), std::move(value));
  }
  return table;
}

int KIVMsgCatalog::LoadMsgCatalog(const KIVString& name) {
  const char* setting = std::getenv("DXSDMSTEP_MSG_PATH");
  std::string cacheKey = name.str();
  // The zero byte keeps name and setting apart: without it, name "a" with setting "bc" and name
  // "ab" with setting "c" would share a key.
  cacheKey.push_back('\0');
  if (setting) cacheKey += setting;
  std::lock_guard<std::mutex> guard(g_lock);
  auto it = g_cache.find(cacheKey);
  if (it != g_cache.end()) {
    table_ = it->second;
    return table_ ? 1 : 0;
  }
  std::shared_ptr<const Table> found;
  for (const std::string& folder : SearchFolders(setting)) {
    std::string path = folder + "/" + name.str() + ".msg";
    if (!IsFile(path)) continue;
    std::ifstream in(path, std::ios::binary);
    if (!in) continue;
    std::ostringstream text;
    text << in.rdbuf();
    found = std::make_shared<const Table>(Parse(text.str()));
    break;
  }
  // A failed search is cached as a null table, so a file added later is not noticed until
  // ClearCache, or under another setting.
  g_cache.emplace(std::move(cacheKey), found);
  table_ = found;
  return table_ ? 1 : 0;
}

KIVMsg KIVMsgCatalog::GetCatalogMsg(const KIVString& key) const {
  if (!table_) return KIVMsg();
  auto it = table_->find(key.str());
  return it == table_->end() ? KIVMsg() : KIVMsg(&it->second);
}

void KIVMsgCatalog::ClearCache() {
  std::lock_guard<std::mutex> guard(g_lock);
  // Catalogs already loaded keep their tables through their own shared pointers.
  g_cache.clear();
}
