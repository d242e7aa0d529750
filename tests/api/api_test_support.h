// A small schema that has every kind of value, a file of it, and reading
// helpers for the host API's tests; the faults fixtures' schema and a
// model's instances as the writer writes them.
#pragma once

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <iostream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "exchange/exchange_structure.h"
#include "exchange/read_entry_points.h"
#include "platform/sdai/express_loader.h"
#include "platform/sdai/sdai.h"
#include "reader/reporter.h"
#include "writer/write_visitor.h"

namespace api_test {

// narrow_widget narrows an inherited attribute, derived_gadget makes one derived, and the unit
// family lets an instance combine several entities. The inverse attribute users takes no place in
// an instance's value list.
inline const char* kSchemaText = R"(
SCHEMA host_test;
TYPE label = STRING; END_TYPE;
TYPE short_code = STRING(3); END_TYPE;
TYPE length_measure = REAL; END_TYPE;
TYPE count_measure = INTEGER; END_TYPE;
TYPE colour = ENUMERATION OF (red, green, blue); END_TYPE;
TYPE measure_value = SELECT (length_measure, count_measure, label); END_TYPE;
TYPE item_select = SELECT (widget, gadget); END_TYPE;
ENTITY thing;
  name : label;
END_ENTITY;
ENTITY widget SUBTYPE OF (thing);
  count : INTEGER;
  ratio : REAL;
  flag : BOOLEAN;
  state : LOGICAL;
  code : OPTIONAL short_code;
  data : BINARY;
  tint : colour;
  points : LIST [2:3] OF REAL;
  grid : LIST [1:?] OF LIST [1:2] OF INTEGER;
  size : measure_value;
  part : OPTIONAL item_select;
  owner : OPTIONAL widget;
INVERSE
  users : SET [0:?] OF gadget FOR target;
END_ENTITY;
ENTITY big_widget SUBTYPE OF (widget);
END_ENTITY;
ENTITY narrow_widget SUBTYPE OF (widget);
  SELF\widget.owner : OPTIONAL big_widget;
END_ENTITY;
ENTITY gadget SUBTYPE OF (thing);
  target : widget;
  others : SET [0:?] OF item_select;
END_ENTITY;
ENTITY derived_gadget SUBTYPE OF (gadget);
DERIVE
  SELF\thing.name : label := 'd';
END_ENTITY;
ENTITY unit;
  dims : INTEGER;
END_ENTITY;
ENTITY named_unit SUBTYPE OF (unit);
END_ENTITY;
ENTITY length_unit SUBTYPE OF (named_unit);
END_ENTITY;
ENTITY si_unit SUBTYPE OF (named_unit);
  prefix : OPTIONAL label;
END_ENTITY;
ENTITY other;
  note : label;
END_ENTITY;
END_SCHEMA;
)";

// #1 gives thing's name first, then widget's twelve attributes. #1 and #2 refer to each other, so
// one reference comes before its instance. #4 has "*" for the name its entity derives, and #5 has
// one record per component. The points lists show both bounds of LIST [2:3]: two members in #1,
// three in #3.
inline const char* kDataText = R"(ISO-10303-21;
HEADER;
FILE_DESCRIPTION((''),'2;1');
FILE_NAME('t.stp','2024-01-01T00:00:00',(''),(''),'','','');
FILE_SCHEMA(('HOST_TEST'));
ENDSEC;
DATA;
#1=WIDGET('w1',5,2.5,.T.,.U.,'abc',"0FF",.GREEN.,(1.,2.),((1,2),(3)),LENGTH_MEASURE(3.5),#2,$);
#2=GADGET('g',#1,(#1,#3));
#3=BIG_WIDGET('w3',1,1.,.F.,.F.,$,"0",.RED.,(0.,0.,0.),((1)),COUNT_MEASURE(4),$,#1);
#4=DERIVED_GADGET(*,#3,());
#5=(LENGTH_UNIT()NAMED_UNIT()SI_UNIT($)UNIT(3));
#6=OTHER('o');
ENDSEC;
END-ISO-10303-21;
)";

// A failed load is recorded but does not end the test, so the caller can receive null.
inline std::unique_ptr<DXSdaiSchema> LoadSchema() {
  std::string error;
  std::unique_ptr<DXSdaiSchema> schema = KIVLoadExpressSchemaText(kSchemaText, &error, nullptr, "host_test.exp");
  EXPECT_TRUE(schema) << error;
  return schema;
}

// A variable that is set but empty counts as unset; the path compiled in under the same name is
// then used.
inline std::string CorpusDir() {
  const char* env = std::getenv("DXSDMSTEP_CORPUS");
  return env && *env ? env : DXSDMSTEP_CORPUS;
}

// A file that cannot be opened gives an empty string, just as an empty file does.
inline std::string ReadText(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream os;
  os << in.rdbuf();
  return os.str();
}

struct TempFile {
  std::string path;
  explicit TempFile(const std::string& text = "") {
    char name[] = "/tmp/dxsdm_api_test_XXXXXX";
    // mkstemp writes the final name over the X's, so name has to be a writable array. It also
    // creates the file, which therefore exists even when text is empty.
    int fd = mkstemp(name);
    if (fd >= 0) close(fd);
    path = name;
    // The temporary stream closes at the end of this statement, so the text is in the file before
    // the constructor returns.
    if (!text.empty()) std::ofstream(path, std::ios::binary) << text;
  }
  ~TempFile() { std::remove(path.c_str()); }
};

// Reads path into model: reports and banners go nowhere. True when read.
inline void QuietReport(const char*, const char*, int) {}
// Swaps the buffer of std::cout and the global report function during the read, so other threads
// must not use either meanwhile. Both are put back before banners, which owns the substitute
// buffer, goes away.
inline bool ReadInto(DXSdaiModel& model, const std::string& path) {
  std::ostringstream banners;
  std::streambuf* out = std::cout.rdbuf(banners.rdbuf());
  KIVDXSDMStepUserFuncType saved = KIVDXSDMStepUserFunc;
  KIVDXSDMStepUserFunc = QuietReport;
  std::unique_ptr<DXSDMStepExchangeStructure> es(ReadAllDXSDMStepFile(&model, KIVUnicodeString(path.c_str()), 0));
  KIVDXSDMStepUserFunc = saved;
  std::cout.rdbuf(out);
  // The anchor is reached through es and so is deleted while es still exists; es follows when the
  // function returns.
  if (es) delete es->Anchor();
  return es != nullptr;
}

inline std::string FaultsDir() { return std::string(DXSDMSTEP_FIXTURES) + "/faults"; }

inline std::unique_ptr<DXSdaiSchema> LoadFaultsSchema() {
  std::string error;
  auto schema = KIVLoadExpressSchemaFile((FaultsDir() + "/faults.exp").c_str(), &error);
  if (!schema) ADD_FAILURE() << error;
  return schema;
}

// One line "#n=NAME(...);" per instance, in the model's order.
inline std::vector<std::string> WrittenInstances(DXSdaiModel& model) {
  std::ostringstream os;
  {
    DXSdaiModel* data = &model;
    DXSDMStepExchangeStructure exchange(data);
    // The null table selects the entities' own names. A KIVDXSDMStepSchemaDerivedScope that the
    // test holds open is picked up here, and an unset attribute that the schema redeclares as
    // derived then appears as "*".
    DXSDMStepWriteVisitor visitor(exchange.ExchangeStructure(), &os, nullptr);
    for (DXSdaiAppInstance* instance : model.Contents()->Instances()) visitor.VisitInstance(instance);
    visitor.Flush();
  }
  std::vector<std::string> lines;
  std::istringstream in(os.str());
  // The visitor ends each instance with ") ;", so expected lines need the blank before the
  // semicolon.
  for (std::string line; std::getline(in, line);)
    if (!line.empty()) lines.push_back(line);
  return lines;
}

}  // namespace api_test
