/*
 * Checks how the step reader's problem reports are assembled, counted and delivered. A test puts
 * state into the global theStepReadContext, then either builds a text with
 * KIVDXSDMStepBuildMessage or calls a print or check function, whose result arrives in g_delivered
 * through KIVDXSDMStepUserFunc, or on the standard error stream when no callback is set. The words
 * come from a message catalog found through DXSDMSTEP_MSG_PATH; the fixture switches between a
 * marker catalog, none and the shipped one. Context, callback, environment variable and catalog
 * cache outlive a test, so SetUp and TearDown put them back.
 */
#include "reader/reporter_internal.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "platform/sdai/sdai.h"
#include "platform/sys/msg_catalog.h"
#include "reader/step_read_context.h"
#include "shortnames/short_names.h"

namespace {

using testing::internal::CaptureStderr;
using testing::internal::GetCapturedStderr;

// Written to the marker catalog with "ErrorMsg." in front, and looked up one by one in the shipped
// catalog. A key that a test expects through M() must be listed here, or the marker catalog has no
// text for it.
const char* const kKeys[] = {
    "Header", "InstanceNo", "End", "EXTD_SCHEMA_MSG.Name", "EXTD_SCHEMA_MSG.Warning", "OPEN_FILE_MSG.Diagnostic",
    "INVALID_SCHEMA_MSG.Diagnostic", "INVALID_SCHEMA_VERSION_MSG.Diagnostic", "INVALID_ENTITY_MSG.Diagnostic",
    "INVALID_ENTITY_MSG.Name", "INVALID_DIESELE_MSG.Diagnostic", "UNKNOWN_AGGR_MSG.Diagnostic",
    "UNKNOWN_AGGR_MSG.Message", "NOT_IMPLEMENTED_MSG.Diagnostic", "UNKNOWN_TYPE_MSG.Diagnostic",
    "UNKNOWN_ATTR_MSG.Diagnostic", "INVALID_FORMAT.Diagnostic", "UNDEF_ENTITY_REF.Diagnostic",
    "UNDEF_ENTITY_REF.ElemNo", "UNDEF_ENTITY_REF.Message", "EntityName", "AttributeIndex", "AttributeName",
    "RequiredArgType", "GivenArgType", "INVALID_ARG_TYP.Name", "RequiredArg", "GivenArg", "WRONG_NUM_ARG.Name",
    "DXSDAI_ERROR_MSG.Diagnostic", "DUPLICATE_INSTANCE_MSG.Diagnostic", "ElementIndex", "INVALID_ENUM_VALUE.Item",
    "INVALID_ENUM_VALUE.Type", "INVALID_ENUM_VALUE.Name",
};

// The text of a key in the marker catalog of these tests.
std::string M(const char* key) { return std::string("<") + key + ">"; }

// One call of the user callback. The message stays a bare pointer so that a test can check that
// the constant itself was passed; the text is copied, so it remains valid after the call whatever
// happens to the reporter's buffer.
struct Delivered {
  const char* message;
  std::string text;
  int line;
  int errors, warnings;  // counts at the time of the call
};
// Global because the callback is a plain function without a parameter for user data. Tests that
// run several cases clear it before each one and then check its size.
std::vector<Delivered> g_delivered;

// Installed as KIVDXSDMStepUserFunc. A null text is stored as "(null)", which keeps it apart from
// an empty one and avoids building a std::string from a null pointer. The counters are read here,
// during the call, to show whether counting comes before delivery.
void Collect(const char* message, const char* text, int line) {
  g_delivered.push_back({message, text ? text : "(null)", line, theStepReadContext.errorCount,
                         theStepReadContext.warningCount});
}

// Points the catalog search at a folder of the test's own: a catalog whose
// texts name their keys, or none at all.
class ReporterTest : public ::testing::Test {
 protected:
  // Runs before each test. The order matters: the old search path is saved before UseMarkerCatalog
  // overwrites it, and the callback is installed last, on a clean context and an empty list.
  void SetUp() override {
    const char* old = std::getenv("DXSDMSTEP_MSG_PATH");
    hadPath_ = old != nullptr;
    // Copied at once, since a later setenv may invalidate the pointer that getenv returned.
    if (old) oldPath_ = old;
    char folder[] = "/tmp/reporter-XXXXXX";
    // mkdtemp replaces the X characters in place, so the name has to be a writable array and not a
    // pointer to a literal.
    ASSERT_NE(mkdtemp(folder), nullptr);
    folder_ = folder;
    // The file name is the catalog name that the tests load, "KIVDXSDMStepVerboseErrorMsg", with
    // ".msg" added.
    catalogFile_ = folder_ + "/KIVDXSDMStepVerboseErrorMsg.msg";
    UseMarkerCatalog();

    integer_ = schema_.SimpleType(sdaiINTEGER);
    text_ = schema_.SimpleType(sdaiSTRING);
    base_ = schema_.CreateEntity("BASE");
    base_->AddExplicitAttribute("B1", integer_);
    base_->AddExplicitAttribute("B2", text_);
    // PART has three attributes of its own, while ITEM gets B1 and B2 from BASE and adds I1. Both
    // therefore have three, and position 2 is P2 in PART but the inherited B2 in ITEM.
    part_ = schema_.CreateEntity("PART");
    part_->AddExplicitAttribute("P1", integer_);
    part_->AddExplicitAttribute("P2", integer_);
    part_->AddExplicitAttribute("P3", integer_);
    item_ = schema_.CreateEntity("ITEM");
    item_->AddSuper(base_);
    item_->AddExplicitAttribute("I1", integer_);
    model_ = std::make_unique<DXSdaiModel>("M", &schema_);
    instance_ = item_->CreateEntityInstance(model_.get());
    ASSERT_NE(instance_, nullptr);

    ResetContext();
    g_delivered.clear();
    KIVDXSDMStepUserFunc = Collect;
  }
  // googletest runs this also after a failed assertion in the test body. The callback goes first,
  // and ResetContext drops pointers to locals of the test, such as a model, a token or an
  // attribute list, which are already destroyed by now.
  void TearDown() override {
    KIVDXSDMStepUserFunc = nullptr;
    ResetContext();
    std::remove(catalogFile_.c_str());
    // rmdir removes only an empty folder, so the catalog file has to be deleted before it.
    rmdir(folder_.c_str());
    if (hadPath_) setenv("DXSDMSTEP_MSG_PATH", oldPath_.c_str(), 1);
    else unsetenv("DXSDMSTEP_MSG_PATH");
    // Without this, a catalog cached from the deleted folder could still serve whatever runs next
    // in the process.
    KIVMsgCatalog::ClearCache();
  }
  // Puts the fields that these tests touch back to their empty state. A test that sets a further
  // field of the context has to add it here, or the value leaks into the next test.
  static void ResetContext() {
    StepReadContext& c = theStepReadContext;
    c.errorCount = c.warningCount = c.lineNumber = 0;
    c.currentInstance = nullptr;
    c.currentInstanceId = 0;
    c.currentEntity = nullptr;
    c.currentAttribute = nullptr;
    c.attributeList = nullptr;
    c.attributeIndex = 0;
    c.parameterCount = 0;
    c.pass = 0;
    c.complexComponents.RemoveAll();
    c.lastValueText = nullptr;
    c.tokenText = nullptr;
    c.model = nullptr;
    c.shortNames = nullptr;
    c.messageDetail = KIVUnicodeString();
    c.sdaiErrorCode = 0;
    c.instanceMap.Clear();
  }
  // Writes one line per key, for example ErrorMsg.End = "<End>";, so that a built text shows which
  // catalog entries went into it and in what order.
  void UseMarkerCatalog() {
    std::ofstream out(catalogFile_);
    for (const char* key : kKeys) out << "ErrorMsg." << key << " = \"" << M(key) << "\";\n";
    // Closing flushes the file; the catalog has to be complete on disk before anything loads it.
    out.close();
    setenv("DXSDMSTEP_MSG_PATH", folder_.c_str(), 1);
    KIVMsgCatalog::ClearCache();
  }
  // The search path still names the test's folder, but the catalog file in it is gone. The cache
  // is cleared as well, since the marker texts may already have been loaded.
  void UseNoCatalog() {
    std::remove(catalogFile_.c_str());
    setenv("DXSDMSTEP_MSG_PATH", folder_.c_str(), 1);
    KIVMsgCatalog::ClearCache();
  }
  // Needs DXSDMSTEP_DATA to name the folder that holds the shipped catalog. The marker file is
  // left alone; it is just no longer on the search path.
  void UseShippedCatalog() {
    setenv("DXSDMSTEP_MSG_PATH", DXSDMSTEP_DATA, 1);
    KIVMsgCatalog::ClearCache();
  }
  // Instance #12 is being read.
  void InInstance() {
    // Pointer and number are set together, as for a record in progress. Tests that skip this call
    // see the short texts used before the first instance.
    theStepReadContext.currentInstance = instance_;
    theStepReadContext.currentInstanceId = 12;
  }
  // Assembles a text without counting or delivering it, but not without side effects: a
  // DXSDAI_ERROR_MSG uses up messageDetail, and the invalid-attribute sentence may change
  // currentAttribute.
  std::string Build(const char* message, const char* detail) {
    return KIVDXSDMStepBuildMessage(message, detail).ToUtf8();
  }
  // The beginning of a text built after InInstance with the marker catalog:
  // "<Header><InstanceNo>#12". It does not hold for the shipped catalog, whose words the tests
  // spell out.
  std::string Opening() const { return M("Header") + M("InstanceNo") + "#12"; }

  // Tells a variable that was not set from one set to an empty string; TearDown unsets the first
  // and restores the second.
  bool hadPath_ = false;
  std::string oldPath_, folder_, catalogFile_;
  // Declared before model_, because members are destroyed in reverse order and the model refers to
  // the schema.
  DXSdaiSchema schema_{"reports"};
  const DXSdaiBaseType* integer_ = nullptr;
  const DXSdaiBaseType* text_ = nullptr;
  DXSdaiEntity *base_ = nullptr, *part_ = nullptr, *item_ = nullptr;
  std::unique_ptr<DXSdaiModel> model_;
  DXSdaiAppInstance* instance_ = nullptr;
};

// Each message has its own rule for the detail: joined, joined after ": ", passed through alone or
// dropped. The cases fix one rule after the other between the same opening and closing text.
TEST_F(ReporterTest, TextsAssembledFromTheCatalog) {
  InInstance();
  // Shown by UNDEF_ENTITY_REF_MSG alone among these cases: its number comes from lastValueText,
  // and the detail "lost" must not appear.
  theStepReadContext.lastValueText = "#45";
  struct Case {
    const char* message;
    const char* detail;
    std::string middle;  // between the instance number and the closing text
  };
  // A name or a number runs on from the catalog's text; a phrase is set
  // off by ": ".
  const std::string fmt = M("INVALID_FORMAT.Diagnostic");
  // The argument and enumeration messages pass their detail through unchanged, because their
  // callers have assembled it from the catalog already. The lexer message, an unknown message and
  // a null one leave nothing between opening and end, so "lost" has to vanish there.
  const Case cases[] = {
      {OPEN_FILE_MSG, nullptr, M("OPEN_FILE_MSG.Diagnostic")},
      {OPEN_FILE_MSG, "d", M("OPEN_FILE_MSG.Diagnostic") + ": d"},
      {INVALID_SCHEMA_MSG, "d", M("INVALID_SCHEMA_MSG.Diagnostic") + ": d"},
      {INVALID_SCHEMA_VERSION_MSG, "d", M("INVALID_SCHEMA_VERSION_MSG.Diagnostic") + ": d"},
      {INVALID_ENTITY_MSG, "FOO", M("INVALID_ENTITY_MSG.Diagnostic") + M("INVALID_ENTITY_MSG.Name") + "FOO"},
      {INVALID_DIESELE_MSG, "#0", M("INVALID_DIESELE_MSG.Diagnostic") + "#0"},
      {UNKNOWN_AGGR_MSG, "ATTR", M("UNKNOWN_AGGR_MSG.Diagnostic") + M("UNKNOWN_AGGR_MSG.Message") + "ATTR"},
      {NOT_IMPLEMENTED_MSG, "n", M("NOT_IMPLEMENTED_MSG.Diagnostic") + ": n"},
      {UNKNOWN_TYPE_MSG, nullptr, M("UNKNOWN_TYPE_MSG.Diagnostic")},
      {UNKNOWN_TYPE_MSG, "", M("UNKNOWN_TYPE_MSG.Diagnostic")},
      {UNKNOWN_ATTR_MSG, "x", M("UNKNOWN_ATTR_MSG.Diagnostic") + ": x"},
      {INVALID_FORMAT_MSG, "invalid header", fmt + ": invalid header"},
      {INVALID_ATTR_MSG, "other", fmt + ": other"},
      {INVALID_ATTR_MSG, nullptr, fmt},
      {UNDEF_ENTITY_REF_MSG, "lost",
       M("UNDEF_ENTITY_REF.Diagnostic") + M("UNDEF_ENTITY_REF.ElemNo") + "#45" + M("UNDEF_ENTITY_REF.Message")},
      {WRONG_NUM_ARG_MSG, "w", "w"},
      {INVALID_ARG_TYP_MSG, "t", "t"},
      {INVALID_ENUM_VALUE_MSG, "e", "e"},
      {DUPLICATE_INSTANCE_MSG, "POINT", M("DUPLICATE_INSTANCE_MSG.Diagnostic") + "POINT"},
      {LEXER_FATAL_MSG, "lost", ""},
      {"Some other message", "lost", ""},
      {nullptr, "lost", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.message ? c.message : "(null)");
    EXPECT_EQ(Build(c.message, c.detail), Opening() + c.middle + M("End"));
  }
  // Messages are compared as text, not by address.
  const std::string copy = INVALID_ENTITY_MSG;
  EXPECT_EQ(Build(copy.c_str(), "FOO"), Build(INVALID_ENTITY_MSG, "FOO"));
  // The instance number is written unsigned.
  theStepReadContext.currentInstanceId = -1;
  // As an unsigned 32-bit number, -1 is 2^32 - 1 = 4294967295.
  EXPECT_EQ(Build(UNKNOWN_TYPE_MSG, nullptr),
            M("Header") + M("InstanceNo") + "#4294967295" + M("UNKNOWN_TYPE_MSG.Diagnostic") + M("End"));
}

// InInstance has not been called, so there is no current instance and its number is 0. In that
// state the catalog frame is left out and the detail is the whole text; an open failure without
// detail gives the header instead.
TEST_F(ReporterTest, BeforeTheFirstInstanceTheDetailStandsAlone) {
  EXPECT_EQ(Build(OPEN_FILE_MSG, nullptr), M("Header"));
  EXPECT_EQ(Build(INVALID_ENTITY_MSG, "FOO"), "FOO");
  EXPECT_EQ(Build("Some other message", "d"), "d");
  // The extended-schema text needs no instance.
  EXPECT_EQ(Build(EXTD_SCHEMA_MSG, "A+B"),
            M("Header") + M("EXTD_SCHEMA_MSG.Name") + "A+B" + M("EXTD_SCHEMA_MSG.Warning") + M("End"));
  // With an instance current, the extended-schema text still has no "#12" in it: its form does not
  // depend on the instance.
  InInstance();
  EXPECT_EQ(Build(EXTD_SCHEMA_MSG, nullptr),
            M("Header") + M("EXTD_SCHEMA_MSG.Name") + M("EXTD_SCHEMA_MSG.Warning") + M("End"));
}

// A missing catalog must not swallow the caller's detail or produce a null text. The frame, with
// the instance number, disappears and what the caller passed is left.
TEST_F(ReporterTest, WithoutCatalogOnlyTheDetailRemains) {
  UseNoCatalog();
  InInstance();
  for (char* const message : {OPEN_FILE_MSG, INVALID_ENTITY_MSG, EXTD_SCHEMA_MSG, DXSDAI_ERROR_MSG, INVALID_ATTR_MSG}) {
    SCOPED_TRACE(message);
    EXPECT_EQ(Build(message, "detail"), "detail");
    EXPECT_EQ(Build(message, nullptr), "");
  }
  // Reports are still counted and delivered.
  KIVDXSDMStepPrintError(OPEN_FILE_MSG, nullptr);
  // Exactly one entry also shows that the Build calls above delivered nothing. The text is "" and
  // not "(null)", so the callback got a real, empty string.
  ASSERT_EQ(g_delivered.size(), 1u);
  EXPECT_EQ(g_delivered[0].text, "");
  EXPECT_EQ(theStepReadContext.errorCount, 1);
}

// Guards the shipped catalog against a missing or empty entry, which the marker catalog cannot
// reveal because it is generated from kKeys itself.
TEST_F(ReporterTest, ShippedCatalogHasEveryKey) {
  UseShippedCatalog();
  KIVMsgCatalog catalog;
  // An assertion that ends the test, since without a loaded catalog each key below would fail for
  // the same reason.
  ASSERT_TRUE(catalog.LoadMsgCatalog("KIVDXSDMStepVerboseErrorMsg"));
  for (const char* key : kKeys) EXPECT_FALSE(catalog.GetCatalogMsg(std::string("ErrorMsg.") + key).Utf8().empty()) << key;
  InInstance();
  EXPECT_EQ(Build(INVALID_ENTITY_MSG, "FOO"),
            "STEP file reading problem in instance #12: the entity is not defined in the schema, entity name FOO.");
  EXPECT_EQ(Build(OPEN_FILE_MSG, nullptr), "STEP file reading problem in instance #12: the file could not be opened.");
}

// The texts as a reader sees them, with the catalog the library ships:
// every detail joined to the catalog's words with one separator, no blank
// before the full stop and no second full stop.
TEST_F(ReporterTest, ShippedCatalogTextsReadAsSentences) {
  UseShippedCatalog();
  InInstance();
  // Without the "#" that the marker test uses: the text is inserted as it stands, so the sentence
  // reads "undefined instance 45".
  theStepReadContext.lastValueText = "45";
  const std::string opening = "STEP file reading problem in instance #12: ";
  struct Case {
    const char* message;
    const char* detail;
    const char* text;  // after the opening
  };
  // The rows pair details of different shape with the same message. "a sentence of its own."
  // already ends in a full stop and the result must still have one, while "#0" follows "invalid
  // instance number" after a blank and without a colon.
  const Case cases[] = {
      {UNKNOWN_ATTR_MSG, "a member of an aggregate where the attribute takes none",
       "the value has no attribute to go to: a member of an aggregate where the attribute takes none."},
      {UNKNOWN_ATTR_MSG, "'abc'", "the value has no attribute to go to: 'abc'."},
      {UNKNOWN_ATTR_MSG, "a sentence of its own.", "the value has no attribute to go to: a sentence of its own."},
      {UNKNOWN_TYPE_MSG, nullptr, "the value does not fit the attribute's type."},
      {UNKNOWN_TYPE_MSG, "Real beyond the range of a REAL value",
       "the value does not fit the attribute's type: Real beyond the range of a REAL value."},
      {UNKNOWN_TYPE_MSG, "Binary does not start with 0",
       "the value does not fit the attribute's type: Binary does not start with 0."},
      {INVALID_DIESELE_MSG, nullptr, "invalid instance number."},
      {INVALID_DIESELE_MSG, "#0", "invalid instance number #0."},
      {NOT_IMPLEMENTED_MSG, "Nested Aggregates level 3 or more", "not supported: Nested Aggregates level 3 or more."},
      {OPEN_FILE_MSG, "the file changed during the read", "the file could not be opened: the file changed during the read."},
      {INVALID_SCHEMA_MSG, nullptr, "the schema named in the file is not the schema of the model."},
      {INVALID_FORMAT_MSG, "DATA; ... ENDSEC; expected",
       "the file does not follow the exchange format: DATA; ... ENDSEC; expected."},
      {INVALID_ENTITY_MSG, "FOO", "the entity is not defined in the schema, entity name FOO."},
      {UNKNOWN_AGGR_MSG, "COORDS", "invalid aggregate value for attribute COORDS."},
      {DUPLICATE_INSTANCE_MSG, "POINT",
       "the number is already given to an earlier record, this record is skipped: entity POINT."},
      {UNDEF_ENTITY_REF_MSG, nullptr, "reference to an undefined instance 45 (no instance of the file has this number)."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.message) + " / " + (c.detail ? c.detail : "(null)"));
    EXPECT_EQ(Build(c.message, c.detail), opening + c.text);
  }
  // The first-pass sentence keeps one blank after the colon.
  theStepReadContext.currentEntity = part_;
  theStepReadContext.attributeIndex = 2;
  // tokenText is a pointer to writable characters, hence the cast. It points at a literal here, so
  // the code under test must only read it.
  theStepReadContext.tokenText = const_cast<char*>("=");
  EXPECT_EQ(Build(INVALID_ATTR_MSG, invalidAttributeFormat),
            opening + "the file does not follow the exchange format: Invalid attribute in STEP21 file at line 1 near '=' "
                      "when parsing attribute P2 of PART.");
}

// The callback receives the line as the context holds it, 7 or 0; adding one is peculiar to the
// invalid-attribute sentence.
TEST_F(ReporterTest, CallbackGetsConstantLineAndText) {
  InInstance();
  theStepReadContext.lineNumber = 7;
  CaptureStderr();
  KIVDXSDMStepPrintError(UNKNOWN_TYPE_MSG, "Binary does not start with 0");
  theStepReadContext.lineNumber = 0;
  KIVDXSDMStepPrintWarning(UNDEF_ENTITY_REF_MSG, nullptr);
  // With a callback installed the banner must not be printed as well, or an application would show
  // each report twice.
  EXPECT_EQ(GetCapturedStderr(), "");
  ASSERT_EQ(g_delivered.size(), 2u);
  // Compares addresses on purpose, so that a callback can tell messages apart by pointer.
  EXPECT_EQ(g_delivered[0].message, UNKNOWN_TYPE_MSG);  // the constant itself
  EXPECT_STREQ(g_delivered[0].message, "Unknown DXSDAI type");
  EXPECT_EQ(g_delivered[0].line, 7);
  EXPECT_EQ(g_delivered[0].text, Opening() + M("UNKNOWN_TYPE_MSG.Diagnostic") + ": Binary does not start with 0" + M("End"));
  EXPECT_EQ(g_delivered[0].errors, 1);  // counted before delivery
  EXPECT_EQ(g_delivered[0].warnings, 0);
  EXPECT_EQ(g_delivered[1].message, UNDEF_ENTITY_REF_MSG);
  EXPECT_EQ(g_delivered[1].line, 0);
  // The warning raised its own counter and left the error counter at 1.
  EXPECT_EQ(g_delivered[1].errors, 1);
  EXPECT_EQ(g_delivered[1].warnings, 1);
}

// Calls the default printer directly. Message, text and line are its arguments, but the instance
// number is taken from the context.
TEST_F(ReporterTest, BannerOnTheStandardErrorStream) {
  const std::string top = "****** STEP FILE PART 21 READING : ERROR *********\n";
  const std::string bottom = std::string(51, '*') + "\n\n";
  struct Case {
    int32_t instanceId;
    int line;
    const char* text;
    std::string expected;
  };
  // An instance number of 0 and a line of 0 or less are left out of the title. A null text drops
  // the arrow line, whereas an empty one keeps it with nothing after the arrow. The number is
  // printed unsigned: -2 becomes 2^32 - 2 = 4294967294.
  const Case cases[] = {
      {0, 0, "t", top + "MSG\n ->    t\n" + bottom},
      {7, 0, "t", top + "MSG in instance #7\n ->    t\n" + bottom},
      {0, 3, "t", top + "MSG at line 3\n ->    t\n" + bottom},
      {7, 3, nullptr, top + "MSG in instance #7 at line 3\n" + bottom},
      {-2, -1, "", top + "MSG in instance #4294967294\n ->    \n" + bottom},
  };
  for (const Case& c : cases) {
    theStepReadContext.currentInstanceId = c.instanceId;
    CaptureStderr();
    KIVDXSDMStepDefaultPrinter("MSG", c.text, c.line);
    EXPECT_EQ(GetCapturedStderr(), c.expected);
  }
}

// Covers the path without a callback, from the print functions to the default printer. No instance
// is current, so the open failure shows just the catalog's header and the entity warning just its
// detail "FOO".
TEST_F(ReporterTest, FirstOpenFailureOfTheProcessPrintsTheHeaderText) {
  UseShippedCatalog();
  // SetUp has installed Collect; a null callback sends reports to the default printer.
  KIVDXSDMStepUserFunc = nullptr;
  CaptureStderr();
  KIVDXSDMStepPrintError(OPEN_FILE_MSG, nullptr);
  EXPECT_EQ(GetCapturedStderr(), "****** STEP FILE PART 21 READING : ERROR *********\n"
                                 "Could not open STEP21 file\n"
                                 " ->    STEP file reading problem\n" +
                                     std::string(51, '*') + "\n\n");
  // A warning also says ERROR.
  theStepReadContext.lineNumber = 4;
  CaptureStderr();
  KIVDXSDMStepPrintWarning(INVALID_ENTITY_MSG, "FOO");
  EXPECT_EQ(GetCapturedStderr(), "****** STEP FILE PART 21 READING : ERROR *********\n"
                                 "Entity not defined in the current schema at line 4\n"
                                 " ->    FOO\n" +
                                     std::string(51, '*') + "\n\n");
  // Counting does not depend on a callback: one error and one warning, although both banners look
  // the same.
  EXPECT_EQ(theStepReadContext.errorCount, 1);
  EXPECT_EQ(theStepReadContext.warningCount, 1);
}

// The text for DXSDAI_ERROR_MSG is made of the runtime's message for sdaiErrorCode, then
// messageDetail, then the last value. The detail argument, "ignored" here, is not shown.
TEST_F(ReporterTest, SdaiErrorTakesTheMessageDetailOnce) {
  InInstance();
  theStepReadContext.sdaiErrorCode = sdaiVT_NVLD;
  // Taken from the runtime and not spelled out, so that the test does not depend on its wording.
  const std::string runtime = DXSdaiErrorEvent::GetDXSdaiErrorMsg(sdaiVT_NVLD).Utf8();
  theStepReadContext.messageDetail.Append(" (element 3)");
  EXPECT_EQ(Build(DXSDAI_ERROR_MSG, "ignored"), Opening() + M("DXSDAI_ERROR_MSG.Diagnostic") + runtime + " (element 3)\nElement No:\t" + M("End"));
  // Building the text empties messageDetail, so the second build below has no "(element 3)".
  // Otherwise the detail of one failure would turn up in the report of the next.
  EXPECT_TRUE(theStepReadContext.messageDetail.IsEmpty());
  EXPECT_EQ(Build(DXSDAI_ERROR_MSG, nullptr), Opening() + M("DXSDAI_ERROR_MSG.Diagnostic") + runtime + "\nElement No:\t" + M("End"));
  // Other messages leave the detail alone.
  theStepReadContext.messageDetail.Append("kept");
  // The result does not matter here; the call is made to see that another message leaves
  // messageDetail untouched.
  Build(UNKNOWN_TYPE_MSG, nullptr);
  EXPECT_EQ(theStepReadContext.messageDetail.ToUtf8(), "kept");
  // Clears "kept" by hand, as the next DXSDAI_ERROR_MSG would append it to its text.
  theStepReadContext.messageDetail = KIVUnicodeString();

  // Makes 12 a known instance number, which the cases below rely on.
  theStepReadContext.instanceMap.Insert(12, instance_);
  struct Case {
    const char* lastValue;
    const char* shown;
  };
  // The last value is shown when it begins with a nonzero number that the map does not hold. So
  // "12" is hidden and "13" shown; "13," is shown whole, comma included. "abc" and "#12" do not
  // begin with a number and, like "0", show nothing.
  const Case cases[] = {
      {nullptr, ""}, {"12", ""}, {"13", "13"}, {"13,", "13,"}, {"0", ""},
      {"abc", ""},   {"#12", ""}, {"-5", "-5"}, {"99999999999", "99999999999"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.lastValue ? c.lastValue : "(null)");
    theStepReadContext.lastValueText = c.lastValue;
    EXPECT_EQ(Build(DXSDAI_ERROR_MSG, nullptr),
              Opening() + M("DXSDAI_ERROR_MSG.Diagnostic") + runtime + "\nElement No:\t" + c.shown + M("End"));
  }
}

// The steps build on each other: currentAttribute, set by one build, is the fallback of the next,
// so their order cannot be changed freely.
TEST_F(ReporterTest, InvalidAttributeSentence) {
  InInstance();
  DXSdaiModel model("M", &schema_);
  // The model is needed later to look up the components of a complex record by name.
  theStepReadContext.model = &model;
  theStepReadContext.lineNumber = 4;
  // Any length, with conversions of its own: the token text is only data.
  const std::string token = "50% %s%n%d " + std::string(5000, 'x');
  theStepReadContext.tokenText = const_cast<char*>(token.c_str());
  // The expected line is fixed at 5, the context's 4 plus one, so lineNumber has to stay at 4 for
  // the rest of the test.
  auto sentence = [&](const std::string& attr, const std::string& entity) {
    return Opening() + M("INVALID_FORMAT.Diagnostic") + " Invalid attribute in STEP21 file at line 5 near '" + token +
           "' when parsing attribute " + attr + " of " + entity + M("End");
  };

  // Inherited attributes come first.
  theStepReadContext.currentEntity = item_;
  // Counted from 1 over inherited and own attributes together: B1 is 1, B2 is 2 and I1 is 3.
  theStepReadContext.attributeIndex = 2;
  EXPECT_EQ(Build(INVALID_ATTR_MSG, invalidAttributeFormat), sentence("B2", "ITEM"));
  // Building the sentence also stores the attribute it found in the context. The out-of-range case
  // below relies on that.
  EXPECT_EQ(theStepReadContext.currentAttribute, base_->FindAttribute("B2"));
  theStepReadContext.attributeIndex = 3;
  EXPECT_EQ(Build(INVALID_ATTR_MSG, invalidAttributeFormat), sentence("I1", "ITEM"));

  // Recognised by its text, not by its address.
  const std::string copy = invalidAttributeFormat;
  EXPECT_EQ(Build(INVALID_ATTR_MSG, copy.c_str()), sentence("I1", "ITEM"));

  // Out of range: the attribute stays what it was.
  theStepReadContext.attributeIndex = 9;
  // ITEM has three attributes, so 9 finds nothing and I1 from the build before is named again.
  EXPECT_EQ(Build(INVALID_ATTR_MSG, invalidAttributeFormat), sentence("I1", "ITEM"));
  theStepReadContext.currentAttribute = nullptr;
  // With no earlier attribute to fall back on, a "?" takes its place.
  EXPECT_EQ(Build(INVALID_ATTR_MSG, invalidAttributeFormat), sentence("?", "ITEM"));

  // A complex record: the last component names the entity.
  theStepReadContext.complexComponents.Append("BASE");
  theStepReadContext.complexComponents.Append("PART");
  // The position counts within the last component alone. Counted over BASE and PART together, 3
  // would be P1; the expected name is P3.
  theStepReadContext.attributeIndex = 3;
  // Without a current entity, the name has to come from the list of components.
  theStepReadContext.currentEntity = nullptr;
  EXPECT_EQ(Build(INVALID_ATTR_MSG, invalidAttributeFormat), sentence("P3", "PART"));

  // Through the short names when the model does not know the component.
  char folder[] = "/tmp/reporter-names-XXXXXX";
  ASSERT_NE(mkdtemp(folder), nullptr);
  const std::string namesFile = std::string(folder) + "/names.txt";
  // The temporary stream is closed at the end of this statement, so the file is complete before
  // the next line reads it.
  std::ofstream(namesFile) << "PRT,PART\n";
  // The table is filled here and the file is deleted right after, so later lookups have to work
  // without it.
  KIVDXSDMStepShortNames names(namesFile.c_str(), &schema_);
  std::remove(namesFile.c_str());
  rmdir(folder);
  theStepReadContext.shortNames = &names;
  theStepReadContext.complexComponents.RemoveAll();
  // PRT is no entity of the schema. The short name leads to PART for the attribute, but the
  // sentence keeps the name as the record gave it.
  theStepReadContext.complexComponents.Append("PRT");
  // Cleared so that P1 can come only from the lookup and not from an earlier step.
  theStepReadContext.currentAttribute = nullptr;
  theStepReadContext.attributeIndex = 1;
  EXPECT_EQ(Build(INVALID_ATTR_MSG, invalidAttributeFormat), sentence("P1", "PRT"));
  // One past PART's three attributes: nothing is found and P1 stays.
  theStepReadContext.attributeIndex = 4;
  EXPECT_EQ(Build(INVALID_ATTR_MSG, invalidAttributeFormat), sentence("P1", "PRT"));

  // Nothing known at all.
  theStepReadContext.complexComponents.RemoveAll();
  theStepReadContext.currentAttribute = nullptr;
  theStepReadContext.tokenText = nullptr;
  // A null token and a missing entity name become empty text, and the attribute becomes "?".
  EXPECT_EQ(Build(INVALID_ATTR_MSG, invalidAttributeFormat),
            Opening() + M("INVALID_FORMAT.Diagnostic") +
                " Invalid attribute in STEP21 file at line 5 near '' when parsing attribute ? of " + M("End"));
}

// Two guards of the sentence: an attribute list that should not be there, and a format that is not
// the expected one.
TEST_F(ReporterTest, InvalidAttributeSentenceGuards) {
  InInstance();
  theStepReadContext.currentEntity = part_;
  theStepReadContext.attributeIndex = 1;
  theStepReadContext.tokenText = const_cast<char*>("tok");

  // The first-pass assumption: no attribute list of the second pass.
  KIVListPtrDXSdaiAttr list;
  // The list's content is irrelevant; a non-null pointer alone marks the second pass.
  theStepReadContext.attributeList = &list;
  CaptureStderr();
  const std::string text = Build(INVALID_ATTR_MSG, invalidAttributeFormat);
  // The failed assumption is written to the standard error stream and does not end the process.
  // The build goes on, and the format is copied with its conversions unfilled.
  EXPECT_NE(GetCapturedStderr().find("AssertionFailed:Attr_list_ref==0"), std::string::npos);
  EXPECT_EQ(text, Opening() + M("INVALID_FORMAT.Diagnostic") + invalidAttributeFormat + M("End"));
  // Has to be null again, or the next build would stop at the same guard and never fill in its
  // values.
  theStepReadContext.attributeList = nullptr;

  // A format changed by someone: conversions past the four values and
  // anything but %d and %s are copied, never taken from memory.
  const char* saved = invalidAttributeFormat;
  invalidAttributeFormat = "%d|%s|%s|%s|%s|%n|%%|%x|%";
  EXPECT_EQ(Build(INVALID_ATTR_MSG, invalidAttributeFormat),
            Opening() + M("INVALID_FORMAT.Diagnostic") + "1|tok|P1|PART|%s|%n|%|%x|%" + M("End"));
  // The format is a global that other tests read. The check before it is an EXPECT, which does not
  // leave the function, so this line runs even when the check fails.
  invalidAttributeFormat = saved;
}

// Calls the check with pairs of type codes and looks at the warning it sends. Entity, attribute
// and position come from the context, the types from the arguments.
TEST_F(ReporterTest, ArgumentTypeCheck) {
  InInstance();
  theStepReadContext.currentEntity = item_;
  theStepReadContext.currentAttribute = base_->FindAttribute("B2");
  // The check reports position 2 for this 3: it expects the index to have moved on to the next
  // parameter already. The invalid-attribute sentence differs and uses the index as it is.
  theStepReadContext.attributeIndex = 3;
  struct Case {
    int given, required;
    bool warns;
  };
  // BOOLEAN and LOGICAL stand in for each other and a SELECT takes the kinds tried here; a REAL
  // for an INTEGER is a mismatch. Code 11 has no name, so its warning shows an empty given type.
  const Case cases[] = {
      {sdaiLOGICAL, sdaiBOOLEAN, false}, {sdaiBOOLEAN, sdaiLOGICAL, false}, {sdaiINTEGER, sdaiSELECT, false},
      {sdaiAGGR, sdaiSELECT, false},     {sdaiSTRING, sdaiSTRING, false},   {sdaiINTEGER, sdaiINTEGER, false},
      {sdaiINTEGER, sdaiSTRING, true},   {sdaiREAL, sdaiINTEGER, true},     {sdaiLOGICAL, sdaiENUMERATION, true},
      {11, sdaiREAL, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.given) + " for " + std::to_string(c.required));
    g_delivered.clear();
    theStepReadContext.warningCount = 0;
    CheckArgumentType(c.given, c.required);
    EXPECT_EQ(theStepReadContext.warningCount, c.warns ? 1 : 0);
    ASSERT_EQ(g_delivered.size(), c.warns ? 1u : 0u);
    if (!c.warns) continue;
    EXPECT_EQ(g_delivered[0].message, INVALID_ARG_TYP_MSG);
    EXPECT_EQ(g_delivered[0].text, Opening() + M("EntityName") + "ITEM" + M("AttributeIndex") + "2" +
                                       M("AttributeName") + "B2" + M("RequiredArgType") +
                                       PrimitiveTypeName(c.required).ToUtf8() + M("GivenArgType") +
                                       PrimitiveTypeName(c.given).ToUtf8() + M("INVALID_ARG_TYP.Name") + M("End"));
  }
  EXPECT_EQ(theStepReadContext.errorCount, 0);

  // Without a catalog the warning comes twice, first without detail.
  UseNoCatalog();
  g_delivered.clear();
  theStepReadContext.warningCount = 0;
  CheckArgumentType(sdaiREAL, sdaiINTEGER);
  // An empty assembled detail leads to two reports, so the counter rises by 2 for a single
  // mismatch. Anything that counts warnings has to expect this when no catalog is found.
  EXPECT_EQ(theStepReadContext.warningCount, 2);
  ASSERT_EQ(g_delivered.size(), 2u);
  for (const Delivered& d : g_delivered) {
    EXPECT_EQ(d.message, INVALID_ARG_TYP_MSG);
    EXPECT_EQ(d.text, "");
  }
}

// Same check and text as for a simple parameter, with the place of the element added between
// position and attribute name.
TEST_F(ReporterTest, ElementTypeCheckNamesThePlaceOfTheElement) {
  InInstance();
  theStepReadContext.currentEntity = item_;
  theStepReadContext.currentAttribute = base_->FindAttribute("B2");
  theStepReadContext.attributeIndex = 3;
  struct Case {
    int position, inner;
    std::string place;
  };
  // Position 0 means no element, so no place is written. An inner position of 0 leaves the outer
  // one alone, giving "4"; with both set they are joined by a point, giving "2.3".
  const Case cases[] = {
      {0, 0, ""},
      {4, 0, M("ElementIndex") + "4"},
      {2, 3, M("ElementIndex") + "2.3"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.place);
    g_delivered.clear();
    CheckElementType(sdaiSTRING, sdaiREAL, c.position, c.inner);
    ASSERT_EQ(g_delivered.size(), 1u);
    EXPECT_EQ(g_delivered[0].message, INVALID_ARG_TYP_MSG);
    EXPECT_EQ(g_delivered[0].text, Opening() + M("EntityName") + "ITEM" + M("AttributeIndex") + "2" + c.place +
                                       M("AttributeName") + "B2" + M("RequiredArgType") + "REAL" + M("GivenArgType") +
                                       "STRING" + M("INVALID_ARG_TYP.Name") + M("End"));
  }
  // Kinds that fit give nothing, as for a simple parameter.
  g_delivered.clear();
  CheckElementType(sdaiLOGICAL, sdaiBOOLEAN, 1, 0);
  CheckElementType(sdaiINSTANCE, sdaiSELECT, 1, 0);
  EXPECT_TRUE(g_delivered.empty());
}

TEST_F(ReporterTest, UnlistedEnumerationItem) {
  InInstance();
  theStepReadContext.currentEntity = item_;
  theStepReadContext.currentAttribute = base_->FindAttribute("B2");
  theStepReadContext.attributeIndex = 3;
  // The item is passed without its points, then the type name, the position in the aggregate and
  // the inner position.
  ReportInvalidEnumItem("PURPLE", "COLOUR", 2, 0);
  ASSERT_EQ(g_delivered.size(), 1u);
  EXPECT_EQ(g_delivered[0].message, INVALID_ENUM_VALUE_MSG);
  EXPECT_EQ(g_delivered[0].warnings, 1);
  EXPECT_EQ(g_delivered[0].errors, 0);
  EXPECT_EQ(g_delivered[0].text, Opening() + M("EntityName") + "ITEM" + M("AttributeIndex") + "2" + M("ElementIndex") +
                                     "2" + M("AttributeName") + "B2" + M("INVALID_ENUM_VALUE.Item") + "PURPLE" +
                                     M("INVALID_ENUM_VALUE.Type") + "COLOUR" + M("INVALID_ENUM_VALUE.Name") + M("End"));
  // The shipped texts name the item, the type and the attribute.
  UseShippedCatalog();
  g_delivered.clear();
  ReportInvalidEnumItem("PURPLE", "COLOUR", 0, 0);
  ASSERT_EQ(g_delivered.size(), 1u);
  // The points around PURPLE come from the shipped catalog's words; the marker text above has
  // none.
  EXPECT_EQ(g_delivered[0].text,
            "STEP file reading problem in instance #12: entity ITEM, parameter 2 (attribute B2): the item .PURPLE. is "
            "not listed by the type COLOUR (invalid enumeration value).");
  // Without a catalog, once, with the item.
  UseNoCatalog();
  g_delivered.clear();
  ReportInvalidEnumItem("PURPLE", "COLOUR", 0, 0);
  // One report and not two as in the type check, because the text falls back to the bare item and
  // is never empty.
  ASSERT_EQ(g_delivered.size(), 1u);
  EXPECT_EQ(g_delivered[0].text, "PURPLE");
}

// The runtime's message follows the instance number directly, so a separator is needed between
// them. No last value is set, so the full stop comes right after the tab.
TEST_F(ReporterTest, RuntimeMessageIsSetApartFromTheInstanceNumber) {
  UseShippedCatalog();
  InInstance();
  theStepReadContext.sdaiErrorCode = sdaiVT_NVLD;
  const std::string runtime = DXSdaiErrorEvent::GetDXSdaiErrorMsg(sdaiVT_NVLD).Utf8();
  EXPECT_EQ(Build(DXSDAI_ERROR_MSG, nullptr),
            "STEP file reading problem in instance #12: " + runtime + "\nElement No:\t.");
}

TEST_F(ReporterTest, ArgumentCountCheck) {
  InInstance();
  theStepReadContext.currentEntity = part_;
  KIVListPtrDXSdaiAttr list;
  // PART's three attributes; the check takes the required number from the length of this list.
  for (DXSdaiAttr* a : *part_->Attributes()) list.Append(a);
  struct Case {
    int pass;
    bool hasList;
    int parameters;
    bool warns;
  };
  // A warning needs pass 2, an attribute list and fewer parameters than attributes. Too many, as 4
  // for 3, give none, and neither does -1, which is 4294967295 when unsigned and so more than 3.
  const Case cases[] = {
      {2, true, 2, true}, {2, true, 0, true}, {2, true, 3, false}, {2, true, 4, false},
      {2, true, -1, false},  // compared unsigned
      {1, true, 2, false}, {0, true, 2, false}, {2, false, 2, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.pass) + "/" + std::to_string(c.hasList) + "/" + std::to_string(c.parameters));
    g_delivered.clear();
    theStepReadContext.warningCount = 0;
    theStepReadContext.pass = c.pass;
    theStepReadContext.attributeList = c.hasList ? &list : nullptr;
    theStepReadContext.parameterCount = c.parameters;
    CheckArgumentCount();
    EXPECT_EQ(theStepReadContext.warningCount, c.warns ? 1 : 0);
    ASSERT_EQ(g_delivered.size(), c.warns ? 1u : 0u);
    if (!c.warns) continue;
    EXPECT_EQ(g_delivered[0].message, WRONG_NUM_ARG_MSG);
    EXPECT_EQ(g_delivered[0].text, Opening() + M("EntityName") + "PART" + M("RequiredArg") + "3" + M("GivenArg") +
                                       std::to_string(c.parameters) + M("WRONG_NUM_ARG.Name") + M("End"));
  }

  UseNoCatalog();
  g_delivered.clear();
  theStepReadContext.warningCount = 0;
  theStepReadContext.pass = 2;
  theStepReadContext.attributeList = &list;
  theStepReadContext.parameterCount = 1;
  CheckArgumentCount();
  EXPECT_EQ(theStepReadContext.warningCount, 2);
  ASSERT_EQ(g_delivered.size(), 2u);
  EXPECT_EQ(g_delivered[0].message, WRONG_NUM_ARG_MSG);
  EXPECT_EQ(g_delivered[1].text, "");
  // The list is a local of this test, so the global context must not keep its address.
  theStepReadContext.attributeList = nullptr;
}

// Codes 1 to 10 have names. 0, 11 and -1 lie just outside and must give an empty name instead of a
// read beyond a table.
TEST(PrimitiveTypeNameTest, NamesEveryCode) {
  const char* const names[] = {"", "INTEGER", "REAL", "BOOLEAN", "LOGICAL", "STRING", "BINARY",
                               "ENUMERATION", "SELECT", "INSTANCE", "AGGREGATE", ""};
  for (int code = 0; code <= 11; ++code) EXPECT_EQ(PrimitiveTypeName(code).ToUtf8(), names[code]) << code;
  EXPECT_TRUE(PrimitiveTypeName(-1).IsEmpty());
}

// The exact wording matters beyond display: the assembly recognises messages by their text, and
// callbacks receive these strings.
TEST(MessageConstantTest, Texts) {
  EXPECT_STREQ(OPEN_FILE_MSG, "Could not open STEP21 file");
  EXPECT_STREQ(INVALID_SCHEMA_MSG, "Model schema and STEP21 file schema : name mismatch");
  EXPECT_STREQ(INVALID_SCHEMA_VERSION_MSG, "Model schema and STEP file schema : version mismatch");
  EXPECT_STREQ(INVALID_ENTITY_MSG, "Entity not defined in the current schema");
  EXPECT_STREQ(INVALID_DIESELE_MSG, "Invalid instance number");
  EXPECT_STREQ(UNKNOWN_AGGR_MSG, "Invalid aggregate value");
  EXPECT_STREQ(NOT_IMPLEMENTED_MSG, "Not yet implemented");
  EXPECT_STREQ(UNKNOWN_TYPE_MSG, "Unknown DXSDAI type");
  EXPECT_STREQ(UNKNOWN_ATTR_MSG, "Unknown attribute in current instance");
  EXPECT_STREQ(DXSDAI_ERROR_MSG, "DXSDAI error");
  EXPECT_STREQ(INVALID_FORMAT_MSG, "Invalid STEP21 file format");
  EXPECT_STREQ(INVALID_ATTR_MSG, "Invalid attribute in STEP21 file");
  EXPECT_STREQ(EXTD_SCHEMA_MSG, "Extended Schema");
  EXPECT_STREQ(UNDEF_ENTITY_REF_MSG, "Reference to an undefined entity");
  EXPECT_STREQ(WRONG_NUM_ARG_MSG, "Wrong number of arguments");
  EXPECT_STREQ(INVALID_ARG_TYP_MSG, "Invalid argument type");
  EXPECT_STREQ(LEXER_FATAL_MSG, "STEP21 lexer fatal error : %s");
  EXPECT_STREQ(INVALID_ENUM_VALUE_MSG, "Invalid enumeration value");
  EXPECT_STREQ(DUPLICATE_INSTANCE_MSG, "Instance number defined twice");
  // The leading blank separates the sentence from the catalog's words before it. The four
  // conversions are filled in this order: line, token, attribute, entity.
  EXPECT_STREQ(invalidAttributeFormat,
               " Invalid attribute in STEP21 file at line %d near '%s' when parsing attribute %s of %s");
}

}  // namespace
