// A small schema and model for the writer's tests, with a header whose
// time stamp is fixed so that whole texts can be compared.
#pragma once

#include <sstream>
#include <string>

#include "exchange/exchange_structure.h"
#include "platform/sdai/sdai.h"

namespace writer_test {

//   A (A1 STRING)          B SUBTYPE OF A (B1 STRING, B2 INTEGER)
//   C (C1 INTEGER)         E (no attributes)
//   F (F1 INTEGER, an inverse, a derived attribute, F2 REAL)
//   G (G1 INTEGER, G2 STRING)   and the complex entities A+C and C+E+G.
struct Schema {
  DXSdaiSchema schema{"writer_test", 1, 0};
  DXSdaiEntity* a;
  DXSdaiEntity* b;
  DXSdaiEntity* c;
  DXSdaiEntity* e;
  DXSdaiEntity* f;
  DXSdaiEntity* g;
  DXSdaiEntity* ac;
  DXSdaiEntity* ceg;

  Schema() {
    const DXSdaiBaseType* str = schema.SimpleType(sdaiSTRING);
    const DXSdaiBaseType* integer = schema.SimpleType(sdaiINTEGER);
    a = schema.CreateEntity("A");
    a->AddExplicitAttribute("A1", str);
    b = schema.CreateEntity("B");
    b->AddSuper(a);
    b->AddExplicitAttribute("B1", str, true);
    b->AddExplicitAttribute("B2", integer, true);
    c = schema.CreateEntity("C");
    c->AddExplicitAttribute("C1", integer);
    e = schema.CreateEntity("E");
    f = schema.CreateEntity("F");
    f->AddExplicitAttribute("F1", integer);
    f->AddAttribute("F_INV", a, DXSdaiAttr::kInverse, false);
    f->AddAttribute("F_DER", integer, DXSdaiAttr::kDerived, false);
    f->AddExplicitAttribute("F2", schema.SimpleType(sdaiREAL));
    g = schema.CreateEntity("G");
    g->AddExplicitAttribute("G1", integer);
    g->AddExplicitAttribute("G2", str);
    ac = Complex("A+C", {a, c});
    ceg = Complex("C+E+G", {c, e, g});
  }

  // As the reader builds them: the leaves as supertypes, in name order.
  DXSdaiEntity* Complex(const char* name, std::initializer_list<DXSdaiEntity*> leaves) {
    DXSdaiEntity* entity = DXSdaiEntity::Create(name);
    for (DXSdaiEntity* leaf : leaves) entity->AddSuper(leaf);
    entity->SetComplex(true, true);
    schema.Add(entity);
    return entity;
  }

  const DXSdaiAttr* Attr(DXSdaiEntity* entity, const char* name) const { return entity->FindAttribute(name); }
};

struct Data : Schema {
  DXSdaiModel model{"writer_model", &schema};
  DXSDMStepExchangeStructure es{&model};

  Data() { es.FileName()->FileName()->timeStamp = "2023-05-17T09:04:31+00:00"; }

  DXSdaiAppInstance* New(DXSdaiEntity* entity, int id) {
    DXSdaiAppInstance* instance = entity->CreateEntityInstance(&model);
    instance->SetId(id);
    return instance;
  }
  void Put(DXSdaiAppInstance* instance, const char* attr, const DXSdaiPrimitiveH& value) {
    instance->PutAttr(instance->GetEntity()->FindAttribute(attr), value);
  }

  std::string Text() {
    std::ostringstream os;
    es.ExchangeStructure()->WriteHeaderInstances(os);
    return os.str();
  }
  // The lines between "DATA;" and "ENDSEC;" of the data section.
  std::string DataLines() {
    const std::string text = Text();
    const size_t begin = text.find("DATA;\n") + 6;
    const size_t end = text.find("ENDSEC;\n", begin);
    return text.substr(begin, end - begin);
  }
};

inline std::string HeaderText(const char* schemaName) {
  return std::string("ISO-10303-21;\n"
                     "HEADER;\n"
                     "FILE_DESCRIPTION($,'2;1');\n\n"
                     "FILE_NAME($,'2023-05-17T09:04:31+00:00',$,$,$,$,$);\n\n"
                     "FILE_SCHEMA(('") +
         schemaName + "'));\n\nENDSEC;\n";
}

}  // namespace writer_test
