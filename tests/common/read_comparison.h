// Two reads compared by everything a host can see of them: the code and
// counts, every report with its facts in order, the header and anchor
// sections, the entities the read added to the schema, and every instance
// in creation order with its identifier, entity and every stored value at
// every depth (a select with its types, a string with its raw flag and
// bytes, a REAL by its bits). Shared by the tests and the fuzz targets, so
// it needs nothing of GoogleTest; FirstDifference says what differs first.
#pragma once

#include <cinttypes>
#include <cstdio>
#include <cstring>
#include <map>
#include <sstream>
#include <string>
#include <string_view>
#include <thread>
#include <unordered_map>
#include <vector>

#include "api/read.h"
#include "exchange/exchange_structure.h"
#include "header/file_anchor.h"
#include "header/file_header.h"
#include "header/header_output.h"
#include "platform/sdai/sdai.h"
#include "reader/step_read_context.h"

namespace read_comparison {

// Text of bytes that shows every byte: printable ASCII as it is, the rest
// (and the quote and backslash) as \xNN.
inline void AppendBytes(std::string& out, std::string_view bytes) {
  for (unsigned char c : bytes) {
    if (c >= 0x20 && c < 0x7f && c != '\'' && c != '\\') {
      out.push_back(static_cast<char>(c));
    } else {
      char hex[8];
      std::snprintf(hex, sizeof hex, "\\x%02X", c);
      out += hex;
    }
  }
}

// The alternatives of a select type, which has no name of its own: their
// count with the first and the last.
inline void AppendSelectType(std::string& out, const DXSdaiSelectType* type) {
  if (!type) {
    out += "?";
    return;
  }
  const auto& alternatives = type->Selections();
  out += std::to_string(alternatives.size());
  if (!alternatives.empty()) {
    out += ':' + alternatives.front()->Name().Utf8();
    out += ".." + alternatives.back()->Name().Utf8();
  }
}

void AppendValue(std::string& out, uint8_t tag, DXSdaiSlot slot, const DXSdaiModel& model);

inline void AppendAggregate(std::string& out, const DXSdaiAggrInstance* aggregate, const DXSdaiModel& model) {
  out += aggregate->GetAggrTypeName();
  out += '<' + std::to_string(aggregate->GetAggrElementsType()) + ',' + std::to_string(aggregate->Lower()) + ">(";
  for (int i = 0; i < aggregate->GetMemberCount(); ++i) {
    if (i) out += ',';
    AppendValue(out, aggregate->TagAt(i), aggregate->SlotAt(i), model);
  }
  out += ')';
}

// One stored value, its kind always spelled out: I integer, R real (the
// shortest text and the bits), B boolean, L logical, S string (R when
// raw), X binary, E enumeration item, T select, # instance, and the
// aggregate kinds.
inline void AppendValue(std::string& out, uint8_t tag, DXSdaiSlot slot, const DXSdaiModel& model) {
  const DXSdaiPrimitiveH value = DXSdaiPrimitiveH::FromSlot(tag, slot);
  char text[64];
  switch (tag) {
    case 0:
      out += '$';
      return;
    case sdaiINTEGER:
      out += "I" + std::to_string(value.GetInteger());
      return;
    case sdaiREAL: {
      uint64_t bits = 0;
      const double r = value.GetReal();
      std::memcpy(&bits, &r, sizeof bits);
      std::snprintf(text, sizeof text, "R%.17g/%016" PRIX64, r, bits);
      out += text;
      return;
    }
    case sdaiBOOLEAN:
      out += value.GetBoolean().Value() ? "B.T." : "B.F.";
      return;
    case sdaiLOGICAL:
      out += "L" + std::to_string(value.GetLogical().Value());
      return;
    case sdaiSTRING:
      out += value.StringIsRaw() ? "SR'" : "S'";
      AppendBytes(out, value.StringView());
      out += '\'';
      return;
    case sdaiBINARY:
      out += "X\"";
      AppendBytes(out, value.BinaryView());
      out += '"';
      return;
    case sdaiENUMERATION: {
      const DXSdaiEnumItem* item = value.GetEnumItem();
      out += item ? "E." + item->name.Utf8() + "." + std::to_string(item->index) : std::string("E?");
      return;
    }
    case sdaiSELECT: {
      out += "T[";
      AppendSelectType(out, value.SelectType());
      out += "]";
      const DXSdaiNamedType* underlying = value.SelectUnderlyingType();
      out += underlying ? underlying->Name().Utf8() : std::string("-");
      out += '(';
      const DXSdaiPrimitiveH inner = value.SelectValue();
      AppendValue(out, inner.Tag(), inner.Slot(), model);
      out += ')';
      return;
    }
    case sdaiINSTANCE: {
      const DXSdaiAppInstance* target = value.GetInstance();
      out += '#' + std::to_string(target->GetId());
      if (target->Model() != &model) out += "(of another model)";
      return;
    }
    case sdaiAGGR:
      AppendAggregate(out, value.GetAggr(), model);
      return;
    default:
      out += "?" + std::to_string(tag);
      return;
  }
}

// One line per instance in creation order: identifier, entity (a complex
// one under its "A+B" name) and every slot.
inline std::vector<std::string> InstanceLines(const DXSdaiModel& model) {
  std::vector<std::string> lines;
  const auto& instances = model.Contents()->Instances();
  lines.reserve(instances.size());
  for (const DXSdaiAppInstance* instance : instances) {
    std::string line = '#' + std::to_string(instance->GetId()) + '=' + instance->GetEntity()->Name().Utf8() + '(';
    for (int s = 0; s < instance->SlotCount(); ++s) {
      if (s) line += ',';
      AppendValue(line, instance->SlotTag(s), instance->SlotValue(s), model);
    }
    line += ')';
    if (instance->Model() != &model) line += " (of another model)";
    lines.push_back(std::move(line));
  }
  return lines;
}

inline std::string ReportLine(const dxsdm::Report& r) {
  std::string line = dxsdm::SeverityName(r.severity);
  line += std::string("|") + dxsdm::ReportKindName(r.kind) + "|line " + std::to_string(r.line) + "|#" +
          std::to_string(r.instance) + "|" + r.entity + "|" + r.attribute + "|" + std::to_string(r.parameter) + "|";
  AppendBytes(line, r.text);
  return line;
}

// The header section as written, then the anchor section's pairs.
inline std::string HeaderText(const DXSDMStepExchangeStructure* exchange) {
  if (!exchange) return "(none)";
  std::ostringstream os;
  WriteHeaderSection(exchange->ExchangeStructure()->Header()->FileHeader(), os);
  if (const DXSDMStepFileAnchor* anchor = exchange->Anchor()) {
    DXSdaiListClassOfDXSdaiString* names = nullptr;
    DXSdaiListClassOfDXSdaiString* values = nullptr;
    anchor->Anchor(names, values);
    const int n = names ? names->GetMemberCount() : 0;
    os << "ANCHOR " << n << ":\n";
    for (int i = 1; i <= n; ++i)
      os << names->GetString(i).Utf8() << '=' << (values && i <= values->GetMemberCount() ? values->GetString(i).Utf8() : "")
         << '\n';
  }
  return os.str();
}

struct ReadSnapshot {
  int code = -1;
  size_t errors = 0;
  size_t warnings = 0;
  std::vector<std::string> reports;
  std::vector<std::string> callbackReports;  // as onReport saw them
  std::string dropped;                       // "kind count" per kind
  std::string header;
  std::vector<std::string> addedEntities;  // entities the read added to the schema
  std::vector<std::string> instances;
};

// Reads path into model (which may hold instances already) with options,
// or its header alone when model is null, and takes down what came of it.
// The options' onReport is replaced by one that records what it sees and
// whether it was called on this thread.
inline ReadSnapshot ReadAndSnapshot(DXSdaiModel* model, const std::string& path, dxsdm::ReadOptions options,
                                    bool* reportsOnOtherThreads = nullptr) {
  ReadSnapshot s;
  DXSdaiSchema* schema = model ? model->Underlying_schema() : nullptr;
  const int entitiesBefore = schema ? schema->Entities().Size() : 0;
  const std::thread::id caller = std::this_thread::get_id();
  bool elsewhere = false;
  options.onReport = [&s, &elsewhere, caller](const dxsdm::Report& r) {
    s.callbackReports.push_back(ReportLine(r));
    if (std::this_thread::get_id() != caller) elsewhere = true;
  };
  // Report texts name the instance current when the read began if none is
  // current yet (a field no read resets): both reads start alike.
  theStepReadContext.currentInstance = nullptr;
  const dxsdm::ReadResult result = model ? dxsdm::Read(*model, path, options) : dxsdm::ReadHeader(path, options);
  s.code = result.code;
  s.errors = result.errors;
  s.warnings = result.warnings;
  for (const dxsdm::Report& r : result.reports) s.reports.push_back(ReportLine(r));
  for (const auto& [kind, count] : result.droppedReports)
    s.dropped += std::string(dxsdm::ReportKindName(kind)) + " " + std::to_string(count) + "; ";
  s.header = HeaderText(result.exchange.get());
  if (schema)
    for (int i = entitiesBefore + 1; i <= schema->Entities().Size(); ++i)
      s.addedEntities.push_back(schema->Entities()[i]->Name().Utf8());
  if (model) s.instances = InstanceLines(*model);
  if (reportsOnOtherThreads) *reportsOnOtherThreads = elsewhere;
  return s;
}

// The first entries where two lists differ, with their places.
inline std::string ListDifference(const char* what, const std::vector<std::string>& a,
                                  const std::vector<std::string>& b, const char* nameA, const char* nameB) {
  if (a == b) return "";
  size_t i = 0;
  while (i < a.size() && i < b.size() && a[i] == b[i]) ++i;
  std::string out = std::string(what) + ": " + std::to_string(a.size()) + " (" + nameA + ") and " +
                    std::to_string(b.size()) + " (" + nameB + "), first difference at " + std::to_string(i + 1) + ":\n";
  out += std::string("  ") + nameA + ": " + (i < a.size() ? a[i] : "(none)") + "\n";
  out += std::string("  ") + nameB + ": " + (i < b.size() ? b[i] : "(none)") + "\n";
  return out;
}

// Empty when the reads agree in everything; else what differs, each part
// with its first difference.
inline std::string FirstDifference(const ReadSnapshot& a, const ReadSnapshot& b, const char* nameA = "first",
                                   const char* nameB = "second") {
  std::string out;
  auto scalar = [&](const char* what, const std::string& x, const std::string& y) {
    if (x != y) out += std::string(what) + ": " + x + " (" + nameA + ") and " + y + " (" + nameB + ")\n";
  };
  scalar("code", std::to_string(a.code), std::to_string(b.code));
  scalar("errors", std::to_string(a.errors), std::to_string(b.errors));
  scalar("warnings", std::to_string(a.warnings), std::to_string(b.warnings));
  out += ListDifference("reports", a.reports, b.reports, nameA, nameB);
  out += ListDifference("reports to onReport", a.callbackReports, b.callbackReports, nameA, nameB);
  scalar("dropped reports", a.dropped, b.dropped);
  scalar("header", a.header, b.header);
  out += ListDifference("entities added to the schema", a.addedEntities, b.addedEntities, nameA, nameB);
  out += ListDifference("instances", a.instances, b.instances, nameA, nameB);
  return out;
}

}  // namespace read_comparison
