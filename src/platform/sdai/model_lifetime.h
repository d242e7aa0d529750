// Who learns that a model is destroyed: the reader, whose read in progress
// must then stop touching it. Not part of the host's interface.
#pragma once

class DXSdaiModel;

using DXSdaiModelGoneObserver = void (*)(const DXSdaiModel* model);

// The one observer, called by every model's destructor under the runtime's
// guard; null for none.
void DXSdaiSetModelGoneObserver(DXSdaiModelGoneObserver observer);
