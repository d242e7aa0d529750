/*
 * Reads the schema name from the header of an exchange file, and searches folders for the EXPRESS
 * text that declares a given schema. Both tasks load text through ReadStart and scan it by hand,
 * stepping over comments and quoted strings so that a keyword inside them isn't mistaken for a
 * real one. The name found by the first can be handed to the second, which normalizes it again
 * before comparing. Failure is reported as an empty string.
 */
#include "platform/sdai/schema_path.h"

#include <dirent.h>
#include <sys/stat.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <vector>

#include "platform/sys/file_io.h"

namespace {

// The cast to unsigned char is needed because toupper is undefined for negative values, which
// bytes above 127 can be as plain char.
std::string Upper(std::string s) {
  for (char& c : s) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return s;
}

bool IsWordChar(char c) { return std::isalnum(static_cast<unsigned char>(c)) || c == '_'; }

// At most limit bytes of the file at the start.
bool ReadStart(const std::string& path, size_t limit, std::string& out) {
  // A regular file only: opening a FIFO would wait for a writer, and what
  // was taken from it here would be missing from the read.
  unsigned int handle = 0;
  if (KIVFOpenRegular(path.c_str(), &handle, nullptr, nullptr) != kKIVFOpened) return false;
  out.clear();
  char buffer[65536];
  size_t n = 0;
  // Each read asks for no more than is left up to limit. A read error ends the loop as the end of
  // the file does, and what was read by then is kept.
  while (out.size() < limit && KIVFRead(handle, buffer, std::min(sizeof buffer, limit - out.size()), &n) == 0 && n > 0)
    out.append(buffer, n);
  KIVFClose(handle);
  return true;
}

// The schema names the SCHEMA declarations of an EXPRESS text declare, in
// upper case; comments and strings are passed over.
std::vector<std::string> DeclaredSchemas(const std::string& t) {
  std::vector<std::string> names;
  size_t i = 0;
  const size_t n = t.size();
  while (i < n) {
    const char c = t[i];
    if (c == '(' && i + 1 < n && t[i + 1] == '*') {
      // Nested remarks.
      int depth = 0;
      // The opening mark is counted by this loop itself, so "(* a (* b *) c *)" runs through
      // depths 1, 2, 1, 0. A remark left open swallows the rest of the text.
      while (i < n) {
        if (t[i] == '(' && i + 1 < n && t[i + 1] == '*') { ++depth; i += 2; continue; }
        if (t[i] == '*' && i + 1 < n && t[i + 1] == ')') { i += 2; if (--depth == 0) break; continue; }
        ++i;
      }
      continue;
    }
    if (c == '-' && i + 1 < n && t[i + 1] == '-') {
      while (i < n && t[i] != '\n') ++i;
      continue;
    }
    // A doubled quote needs no case of its own: 'it''s' is passed over as two strings side by
    // side.
    if (c == '\'' || c == '"') {
      for (++i; i < n && t[i] != c; ++i) {}
      ++i;
      continue;
    }
    if (IsWordChar(c)) {
      size_t e = i;
      while (e < n && IsWordChar(t[e])) ++e;
      // Whole words are compared, and the underscore belongs to a word, so END_SCHEMA does not
      // match.
      if (e - i == 6 && Upper(t.substr(i, 6)) == "SCHEMA") {
        size_t b = e;
        while (b < n && std::isspace(static_cast<unsigned char>(t[b]))) ++b;
        size_t w = b;
        while (w < n && IsWordChar(t[w])) ++w;
        if (w > b) names.push_back(Upper(t.substr(b, w - b)));
        // Scanning resumes after the name, so that the name is not itself read as a keyword.
        e = w;
      }
      i = e;
      continue;
    }
    ++i;
  }
  return names;
}

bool IsExpressFileName(const std::string& name) {
  const std::string upper = Upper(name);
  auto endsWith = [&upper](const char* suffix) {
    const std::string s = suffix;
    // The strict comparison rejects a name that is nothing but the suffix.
    return upper.size() > s.size() && upper.compare(upper.size() - s.size(), s.size(), s) == 0;
  };
  return endsWith(".EXP") || endsWith(".EXPRESS");
}

}  // namespace

std::string KIVFileSchemaName(const char* path) {
  std::string text;
  // A header is small; a megabyte is more than any header needs.
  if (!path || !ReadStart(path, 1 << 20, text)) return "";
  size_t i = 0;
  const size_t n = text.size();
  while (i < n) {
    const char c = text[i];
    if (c == '/' && i + 1 < n && text[i + 1] == '*') {
      // A comment that never closes hides whatever follows, so no name can be found.
      const size_t e = text.find("*/", i + 2);
      if (e == std::string::npos) return "";
      i = e + 2;
      continue;
    }
    // Header strings are free text and may contain words such as DATA, which would otherwise end
    // the search below.
    if (c == '\'') {
      for (++i; i < n; ++i)
        if (text[i] == '\\') {
          // \\ is one backslash; the character of a \S\ directive may be
          // an apostrophe, which then ends no string.
          if (i + 1 < n && text[i + 1] == '\\') ++i;
          else if (i + 3 < n && text[i + 1] == 'S' && text[i + 2] == '\\') i += 3;
        } else if (text[i] == '\'') {
          if (i + 1 < n && text[i + 1] == '\'') ++i;
          else break;
        }
      ++i;
      continue;
    }
    if (IsWordChar(c)) {
      // The hyphen counts here, so ISO-10303-21 is passed over as one word.
      size_t e = i;
      while (e < n && (IsWordChar(text[e]) || text[e] == '-')) ++e;
      const std::string word = Upper(text.substr(i, e - i));
      // Either word means the header is over without a FILE_SCHEMA.
      if (word == "DATA" || word == "ENDSEC") return "";
      if (word == "FILE_SCHEMA") {
        // FILE_SCHEMA ( ( 'name' ...
        size_t k = e;
        int opens = 0;
        while (k < n && opens < 2 && (std::isspace(static_cast<unsigned char>(text[k])) || text[k] == '(')) {
          if (text[k] == '(') ++opens;
          ++k;
        }
        while (k < n && std::isspace(static_cast<unsigned char>(text[k]))) ++k;
        // An empty list, FILE_SCHEMA(()), stops at the closing parenthesis and yields no name.
        if (opens != 2 || k >= n || text[k] != '\'') return "";
        const size_t close = text.find('\'', k + 1);
        if (close == std::string::npos) return "";
        std::string name = text.substr(k + 1, close - k - 1);
        // 'IFC2X3 { 1 0 10303 }' is cut to "IFC2X3 " and then trimmed to "IFC2X3"; the letters
        // keep their case. A name of blanks alone comes out empty.
        name = name.substr(0, name.find('{'));
        const size_t last = name.find_last_not_of(" \t\r\n");
        const size_t first = name.find_first_not_of(" \t\r\n");
        return first == std::string::npos ? "" : name.substr(first, last - first + 1);
      }
      i = e;
      continue;
    }
    ++i;
  }
  return "";
}

std::string KIVFindExpressSchemaFile(const std::string& schemaName, const char* searchPath, std::string* error) {
  // Drops the object identifier and all white space, inner as well as outer, then goes to upper
  // case to match what DeclaredSchemas returns.
  std::string wanted = schemaName.substr(0, schemaName.find('{'));
  wanted.erase(std::remove_if(wanted.begin(), wanted.end(), [](char c) { return std::isspace(static_cast<unsigned char>(c)); }),
               wanted.end());
  wanted = Upper(wanted);
  const std::string path = searchPath ? searchPath : "";
  if (error) error->clear();
  if (wanted.empty() || path.empty()) {
    if (error) *error = wanted.empty() ? "no schema name to look for" : std::string(kDXSdaiSchemaPathVariable) + " is not set";
    return "";
  }
  std::string text;
  size_t b = 0;
  // For "a:b" the start b takes the values 0, 2 and 4, and 4 lies past the length of 3 and ends
  // the loop. Empty entries, as from "a::b" or a trailing colon, are skipped and don't mean the
  // current folder.
  while (b <= path.size()) {
    size_t e = path.find(':', b);
    if (e == std::string::npos) e = path.size();
    const std::string folder = path.substr(b, e - b);
    b = e + 1;
    if (folder.empty()) continue;
    std::vector<std::string> files;
    // A folder that can't be opened adds no files, and the search moves on to the next.
    if (DIR* dir = opendir(folder.c_str())) {
      while (const dirent* entry = readdir(dir))
        if (entry->d_name[0] != '.' && IsExpressFileName(entry->d_name)) files.push_back(folder + "/" + entry->d_name);
      closedir(dir);
    }
    // readdir promises no order; sorting makes the choice repeatable when several files declare
    // the same schema.
    std::sort(files.begin(), files.end());
    for (const std::string& file : files) {
      struct stat st;
      // stat follows symbolic links, so a link to a regular file is accepted. The size is checked
      // before the read because the whole file is held in memory.
      if (stat(file.c_str(), &st) != 0 || !S_ISREG(st.st_mode) || st.st_size > (64 << 20)) continue;
      if (!ReadStart(file, static_cast<size_t>(st.st_size), text)) continue;
      const std::vector<std::string> declared = DeclaredSchemas(text);
      if (std::find(declared.begin(), declared.end(), wanted) != declared.end()) return file;
    }
  }
  if (error) *error = "no EXPRESS file declaring SCHEMA " + wanted + " in " + kDXSdaiSchemaPathVariable + "=" + path;
  return "";
}
