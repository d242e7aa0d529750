// The dictionaries the loader builds from the parser's declarations
// reading, against those of the whole reading: stepping over expressions,
// clauses and algorithms must change nothing a dictionary holds.
#include <gtest/gtest.h>

#include <dirent.h>

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "express/loader.h"
#include "platform/sdai/express_loader.h"

namespace {

std::string Bound(int v) { return v == kDXSdaiUnboundedUpper ? "?" : std::to_string(v); }

// A domain as text: named types by name, the others spelt out whole.
std::string DomainText(const DXSdaiBaseType* t) {
  if (!t) return "null";
  if (const DXSdaiDefinedType* d = t->AsDefined()) return d->Name().Utf8();
  if (const DXSdaiEntity* e = t->AsEntity()) return e->Name().Utf8();
  if (const DXSdaiEnumerationType* en = t->AsEnumeration()) {
    std::string s = "ENUMERATION(";
    for (size_t i = 0; i < en->Elements().size(); ++i) s += (i ? "," : "") + en->Elements()[i]->Utf8();
    return s + ")";
  }
  if (const DXSdaiSelectType* sel = t->AsSelect()) {
    std::string s = "SELECT(";
    for (size_t i = 0; i < sel->Selections().size(); ++i) s += (i ? "," : "") + sel->Selections()[i]->Name().Utf8();
    return s + ")";
  }
  if (const DXSdaiAggrType* a = t->AsAggregate()) {
    return std::string(a->KindName()) + "[" + Bound(a->Lower()) + ":" + Bound(a->Upper()) + "]" +
           (a->OptionalElements() ? " OPTIONAL" : "") + (a->Unique() ? " UNIQUE" : "") + " OF " +
           DomainText(a->Element_type().get());
  }
  auto* simple = static_cast<const DXSdaiSimpleType*>(t);
  return "simple" + std::to_string(simple->Type()) + "(" + std::to_string(simple->Width()) + ")" +
         (simple->Fixed() ? " FIXED" : "");
}

const char* KindText(DXSdaiAttr::Kind k) {
  return k == DXSdaiAttr::kExplicit ? "explicit" : k == DXSdaiAttr::kDerived ? "derived" : "inverse";
}

// Everything a dictionary holds, in its own order: types, then entities
// with their supertypes, attributes, parameters (with the domain each takes
// there), derived redeclarations and SUPERTYPE OF nodes as stored.
std::string Dump(const DXSdaiSchema& s) {
  std::ostringstream out;
  out << "SCHEMA " << s.Name().Utf8() << " " << s.Version() << "." << s.Release() << "\n";
  for (const DXSdaiDefinedType* t : s.DefinedTypes()) out << "TYPE " << t->Name().Utf8() << " = " << DomainText(t->Domain().get()) << "\n";
  for (const DXSdaiEntity* e : s.Entities()) {
    out << "ENTITY " << e->Name().Utf8() << (e->Abstract() ? " ABSTRACT" : "") << " <";
    for (const DXSdaiEntity* p : e->Supertypes()) out << " " << p->Name().Utf8();
    out << " >\n";
    if (e->Attributes())
      for (const DXSdaiAttr* a : *e->Attributes()) {
        out << "  " << KindText(a->AttrKind()) << " " << a->Name().Utf8() << (a->Optional() ? "?" : "") << " : "
            << DomainText(a->Domain().get());
        if (const DXSdaiAttr* inv = a->Inverted()) out << " FOR " << inv->Owner()->Name().Utf8() << "." << inv->Name().Utf8();
        out << "\n";
      }
    for (const DXSdaiAttr* a : e->SlotAttributes())
      out << "  param " << a->Owner()->Name().Utf8() << "." << a->Name().Utf8() << " : " << DomainText(e->DomainOf(a).get())
          << "\n";
    for (const DXSdaiString& n : e->DerivedRedeclarations()) out << "  derived redeclaration " << n.Utf8() << "\n";
    const std::vector<DXSdaiSupertypeNode>& expr = e->SupertypeExpression();
    for (size_t i = 0; i < expr.size(); ++i) {
      out << "  supertype node " << i << " op " << int{expr[i].op} << " "
          << (expr[i].subtype ? expr[i].subtype->Name().Utf8() : "-");
      for (int o : expr[i].operands) out << " " << o;
      out << "\n";
    }
  }
  for (const auto& [entity, attr] : KIVDerivedRedeclarations(s))
    out << "REDECLARED " << entity->Name().Utf8() << "." << attr.Utf8() << "\n";
  return out.str();
}

std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

std::string CorpusDir() {
  const char* env = std::getenv("DXSDMSTEP_CORPUS");
  return env && *env ? env : DXSDMSTEP_CORPUS;
}

// The EXPRESS texts at hand: the corpus's schemas, small ones included, and
// the fixture.
std::vector<std::string> SchemaFiles() {
  std::vector<std::string> out{std::string(DXSDMSTEP_FIXTURES) + "/express/constructs.exp"};
  for (const std::string& dir : {CorpusDir() + "/schemas", CorpusDir() + "/schemas/small"})
    if (DIR* d = opendir(dir.c_str())) {
      while (dirent* e = readdir(d)) {
        const std::string n = e->d_name;
        if (n.size() > 4 && n.compare(n.size() - 4, 4, ".exp") == 0) out.push_back(dir + "/" + n);
      }
      closedir(d);
    }
  std::sort(out.begin() + 1, out.end());
  return out;
}

TEST(ExpressDictionary, TheDeclarationsReadingGivesWhatTheWholeReadingGives) {
  for (const std::string& path : SchemaFiles()) {
    SCOPED_TRACE(path);
    const std::string text = ReadFile(path);
    std::string declarationsError, wholeError;
    auto declarations =
        express::LoadDictionary(text, express::ParseMode::kDeclarations, &declarationsError, nullptr, path.c_str());
    auto whole = express::LoadDictionary(text, express::ParseMode::kWhole, &wholeError, nullptr, path.c_str());
    // The malformed schemas of the corpus fail either way (with the message
    // of each reading).
    ASSERT_EQ(!declarations, !whole) << declarationsError << "\n" << wholeError;
    if (!declarations) continue;
    EXPECT_GT(declarations->Entities().Size(), 0);
    EXPECT_EQ(Dump(*declarations), Dump(*whole));
  }
}

// Damage the whole reading takes (a remark or a string changed, a name
// misspelt) the declarations reading takes too, to the same dictionary: it
// reads less of the text, never differently.
TEST(ExpressDictionary, WhatTheWholeReadingTakesTheDeclarationsReadingTakesAlike) {
  const std::string fixture = ReadFile(SchemaFiles()[0]);
  std::mt19937 rng(2024);
  int taken = 0;
  for (int round = 0; round < 1500; ++round) {
    std::string text = fixture;
    static const char kPool[] = "();:,[]?\\.'*-=ab \n";
    for (int k = 0; k < 1 + round % 3; ++k) text[rng() % text.size()] = kPool[rng() % (sizeof kPool - 1)];
    std::string wholeError, declarationsError;
    auto whole = express::LoadDictionary(text, express::ParseMode::kWhole, &wholeError, nullptr, "t.exp");
    if (!whole) continue;
    ++taken;
    auto declarations =
        express::LoadDictionary(text, express::ParseMode::kDeclarations, &declarationsError, nullptr, "t.exp");
    ASSERT_TRUE(declarations) << declarationsError << "\n" << text;
    ASSERT_EQ(Dump(*declarations), Dump(*whole)) << text;
  }
  // Some damage lands where either reading takes it.
  EXPECT_GT(taken, 50);
}

}  // namespace
