// Finding an EXPRESS file by the schema an exchange file names.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <string>

#include "platform/sdai/schema_path.h"

namespace {

class Folder {
 public:
  Folder() {
    char pattern[] = "/tmp/dxsdm_schema_path_XXXXXX";
    const char* made = mkdtemp(pattern);
    path_ = made ? made : "/tmp";
  }
  ~Folder() { std::system(("rm -rf '" + path_ + "'").c_str()); }
  // Returns folder, slash and name joined, the exact text the search tests expect back as the
  // found path. An existing file of that name is overwritten.
  std::string Write(const std::string& name, const std::string& text) const {
    const std::string file = path_ + "/" + name;
    std::ofstream(file, std::ios::binary) << text;
    return file;
  }
  const std::string& Path() const { return path_; }

 private:
  std::string path_;
};

TEST(SchemaPath, FileSchemaNameFromTheHeader) {
  Folder dir;
  struct Case {
    const char* header;
    const char* name;
  };
  // An empty name means that no schema is found. The rows also fix that the identifier in braces
  // is cut off, that the letter case is kept, and that FILE_SCHEMA inside a remark or a string
  // does not count.
  const Case cases[] = {
      {"FILE_SCHEMA(('IFC2X3'));", "IFC2X3"},
      {"FILE_SCHEMA (( 'AUTOMOTIVE_DESIGN { 1 0 10303 214 1 1 1 1 }' ));", "AUTOMOTIVE_DESIGN"},
      {"/* FILE_SCHEMA(('NOT_THIS')); */ FILE_NAME('FILE_SCHEMA','',(''),(''),'','','');\nFILE_SCHEMA(('config_control_design'));",
       "config_control_design"},
      {"FILE_SCHEMA(());", ""},
      // An apostrophe as the character of a \S\ directive ends no string.
      {"FILE_NAME('a\\S\\'b','',(''),(''),'','','');\nFILE_SCHEMA(('IFC2X3'));", "IFC2X3"},
      {"FILE_NAME('c:\\\\S\\\\','',(''),(''),'','','');\nFILE_SCHEMA(('IFC4'));", "IFC4"},
      {"", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.header);
    // The data section names a schema too, so the rows that expect an empty name would give LATE
    // if the search ran on past the header.
    const std::string file = dir.Write("f.stp", std::string("ISO-10303-21;\nHEADER;\n") + c.header +
                                                    "\nENDSEC;\nDATA;\n#1=X(FILE_SCHEMA(('LATE')));\nENDSEC;\n");
    EXPECT_EQ(KIVFileSchemaName(file.c_str()), c.name);
  }
  EXPECT_EQ(KIVFileSchemaName((dir.Path() + "/absent.stp").c_str()), "");
  EXPECT_EQ(KIVFileSchemaName(nullptr), "");
}

TEST(SchemaPath, LooksThroughTheFoldersByTheDeclaredName) {
  Folder first, second;
  first.Write("notes.txt", "SCHEMA ifc2x3;");  // not an EXPRESS file name
  // Both mentions of ifc2x3 are in remarks, so this file declares only OTHER although its folder
  // is searched first.
  first.Write("a.exp", "(* SCHEMA ifc2x3; in a remark *) -- SCHEMA ifc2x3 in a comment\nSCHEMA other; END_SCHEMA;");
  const std::string ifc = second.Write("IFC2X3_TC1.exp", "(* header *)\nSCHEMA IFC2X3;\nEND_SCHEMA;");
  const std::string both = second.Write("pair.EXPRESS", "SCHEMA first_one; END_SCHEMA;\nSCHEMA Second_One; END_SCHEMA;");
  // The double colon makes an empty entry and the last folder does not exist; neither may stop the
  // search or produce an error.
  const std::string path = first.Path() + "::" + second.Path() + ":/nonexistent";
  std::string error;
  EXPECT_EQ(KIVFindExpressSchemaFile("ifc2x3", path.c_str(), &error), ifc);
  EXPECT_EQ(error, "");
  // The name compares without regard to case, and the identifier in braces plays no part.
  EXPECT_EQ(KIVFindExpressSchemaFile("IFC2X3 { 1 0 10303 }", path.c_str(), &error), ifc);
  // The match is the second schema of its file, so a search that stopped at the first declaration
  // would miss it.
  EXPECT_EQ(KIVFindExpressSchemaFile("SECOND_ONE", path.c_str(), &error), both);
  EXPECT_EQ(KIVFindExpressSchemaFile("OTHER", path.c_str(), &error), first.Path() + "/a.exp");

  EXPECT_EQ(KIVFindExpressSchemaFile("IFC4", path.c_str(), &error), "");
  EXPECT_NE(error.find("SCHEMA IFC4"), std::string::npos) << error;
  EXPECT_EQ(KIVFindExpressSchemaFile("IFC2X3", "", &error), "");
  EXPECT_NE(error.find("DXSDMSTEP_SCHEMA_PATH"), std::string::npos) << error;
  // A caller that does not want the message may pass null for it.
  EXPECT_EQ(KIVFindExpressSchemaFile("", path.c_str(), nullptr), "");
}

}  // namespace
