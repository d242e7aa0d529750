/*
 * Gives storage to the record each thread's context pointer starts at.
 */
#include "reader/step_read_context.h"

StepReadContext theStepReadContext;
const int lastEntityNameLength = 300;
