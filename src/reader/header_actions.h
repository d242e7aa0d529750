// Parser actions of the HEADER and ANCHOR sections: they create the exchange
// structure of a read, store the header values allowed by the read mode,
// record the anchors and check the file schema against the model's schema.
// Texts are the grammar's; the actions only read them.
#pragma once

class DXSdaiListClassOfDXSdaiString;
class DXSDMStepExchangeStructure;

void StartHeaderReading();
// An element of a header list: text (null for a nested list or a value
// that did not parse) with its kind (a kValue... code, 0 for a value that
// did not parse and was reported as such).
void CollectHeaderValue(const char* text, int kind);
void SetFileDescription();
void SetFileNameName(const char* text);
void SetFileNameTimeStamp(const char* text);
void SetFileNameAuthor();
void SetFileNameOrganization();
void SetFileNamePreprocessorVersion(const char* text);
void SetFileNameOriginatingSystem(const char* text);
void SetFileNameAuthorisation(const char* text);
void SetFileSchemaName(const char* text);
void PrependFileSchemaName(const char* text);
void CheckFileSchema(const char* text);
void StartUserHeaderInstance(const char* name);
void EndUserHeaderInstance();
void StartAnchorSection();
void AddAnchor(const char* name, const char* number);

// A new list of the decoded texts of headerStrings; the caller deletes it
// with DXSdaiAggrInstance::DeleteAggr.
DXSdaiListClassOfDXSdaiString* HeaderStringsToList();

// Destroys an exchange structure made by a read together with the anchor the
// read gave it (an exchange structure never destroys its anchor itself).
void DestroyExchangeStructureAndAnchor(DXSDMStepExchangeStructure* exchangeStructure);
