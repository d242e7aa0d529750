// Small actions of the grammar that are more than a call: typed paths,
// parameter and aggregate-element ends, the start of a simple record and the
// texts the grammar makes itself. All state lives in theStepReadContext.
#pragma once

// Clears what a previous parse may have left in the grammar's own state.
void GrammarStartParse();

// A new text holding a copy of literal (for "$", "*", ".T." and the like).
char* GrammarLiteral(const char* literal);

// Reports "Invalid STEP21 file format" with detail.
void GrammarFormatError(const char* detail);
// Reports "Invalid attribute in STEP21 file" with the invalid-attribute
// format as detail, and marks the value being reduced as invalid.
void GrammarInvalidValue();
// The value being reduced is invalid (already reported): its consumer hands
// nothing to the actions.
void GrammarMarkInvalid();
// A value other than an invalid one was reduced.
void GrammarValidValue();

// "DATA;" of the DATA section (clears the typed path) and its "ENDSEC;".
void StartDataSection();
void EndDataSection();
// "ENDSEC;" of the header section.
void EndHeaderSection();
// Clears what a record abandoned half-way left (typed path, pending
// aggregate elements, a complex record's components) before the parse goes
// on with the next record.
void ResumeAfterSkippedRecord();

// Appends "/" and name to typedPath, growing it as needed.
void AppendTypedPath(const char* name);
// Frees typedPath and clears length and capacity (start of the DATA section
// and end of a read).
void ResetTypedPath();

// End of a parameter of an instance: hands text (owned, freed here) with
// valueKind to the data actions.
void ParameterEnd(char* text);
// An element of an aggregate: hands text (owned, freed here) with valueKind
// to the data actions.
void AggregateElement(char* text);
// The same for a text the caller keeps.
void HandOverParameter(const char* text);
void HandOverAggregateElement(const char* text);

// An element of a header parameter list: hands text (owned, freed here) to
// CollectHeaderValue.
void HeaderListValue(char* text);

// The number of a complex record, converted as atoi does; a number beyond
// the range of an int gives -1 (an invalid number, reported as such) rather
// than whatever the C library makes of it.
int ComplexRecordNumber(const char* text);

// After "#n = NAME" of a simple record: frees both texts (and clears the
// pointers). False when the parse must stop.
bool SimpleRecordStart(char*& numberText, char*& nameText);
// The same for texts the caller keeps.
bool StartSimpleRecord(const char* numberText, const char* nameText);
