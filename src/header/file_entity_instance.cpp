/*
 * Stores the keyword and the write flag shared by the header entities in a separate object owned
 * by the base class. Derived constructors fill both through FileEntityInstance after the base
 * constructor has made that object. Copying an entity makes a second object, so no two entities
 * share or delete the same one.
 */
#include "header/file_entity_instance.h"

// The keyword starts without a value; the concrete entity's constructor has to supply it.
KIVDXSDMStepFileEntityInstance::KIVDXSDMStepFileEntityInstance() : userInstance(0) {}

KIVDXSDMStepFileEntityInstance::KIVDXSDMStepFileEntityInstance(const KIVDXSDMStepFileEntityInstance& other)
    : instanceTypeName(other.instanceTypeName), userInstance(other.userInstance) {}

KIVDXSDMStepFileEntityInstance& KIVDXSDMStepFileEntityInstance::operator=(const KIVDXSDMStepFileEntityInstance& other) {
  instanceTypeName = other.instanceTypeName;
  userInstance = other.userInstance;
  return *this;
}

KIVDXSDMStepFileEntityInstance::~KIVDXSDMStepFileEntityInstance() = default;

DXSDMStepFileEntityInstance::DXSDMStepFileEntityInstance() : fileEntityInstance(new KIVDXSDMStepFileEntityInstance) {}

DXSDMStepFileEntityInstance::DXSDMStepFileEntityInstance(const DXSDMStepFileEntityInstance& other)
    : fileEntityInstance(new KIVDXSDMStepFileEntityInstance(*other.fileEntityInstance)) {}

// Runs after the derived destructor, so the keyword and flag are still there while a derived
// entity cleans up.
DXSDMStepFileEntityInstance::~DXSDMStepFileEntityInstance() {
  delete fileEntityInstance;
  fileEntityInstance = nullptr;
}

int DXSDMStepFileEntityInstance::UserInstance() const { return fileEntityInstance->userInstance; }

const DXSdaiString& DXSDMStepFileEntityInstance::GetInstanceTypeName() const {
  return fileEntityInstance->instanceTypeName;
}

KIVDXSDMStepFileEntityInstance* DXSDMStepFileEntityInstance::FileEntityInstance() { return fileEntityInstance; }
