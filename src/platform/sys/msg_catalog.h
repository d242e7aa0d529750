// Message catalogs: text files of `Key = "text";` lines.
//
// LoadMsgCatalog(name) looks for the file "<name>.msg" in the folders of the
// DXSDMSTEP_MSG_PATH setting (separated by ':'), then in the installed data
// folder, then beside the library. What it parsed is cached for the process,
// so that loading a catalog again costs no file access.
#pragma once

#include <memory>
#include <string>
#include <unordered_map>

#include "platform/export.h"
#include "platform/sys/kiv_string.h"
#include "platform/sys/unicode_string.h"

class DXSDMSTEP_API KIVMsg {
 public:
  KIVMsg() = default;
  explicit KIVMsg(const std::string* text) : text_(text) {}
  // The message's text; empty for a key the catalog does not hold.
  KIVUnicodeString BuildMessage() const;
  // The UTF-8 text without conversion; empty for a missing key.
  const std::string& Utf8() const;

 private:
  const std::string* text_ = nullptr;
};

class DXSDMSTEP_API KIVMsgCatalog {
 public:
  using Table = std::unordered_map<std::string, std::string>;

  // Non-zero when the catalog was found and parsed.
  int LoadMsgCatalog(const KIVString& name);
  KIVMsg GetCatalogMsg(const KIVString& key) const;
  bool IsLoaded() const { return table_ != nullptr; }

  // Parses catalog text; exposed for tests.
  static Table Parse(const std::string& text);
  // Forgets every cached catalog (tests that change the search folders).
  static void ClearCache();

 private:
  std::shared_ptr<const Table> table_;
};
