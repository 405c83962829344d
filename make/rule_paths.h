// The files a make will search, read off the makefile image ahead of the
// walk: rule targets and dependencies written out plainly, resolved against
// the work path in force where they stand. Reads the image only and touches
// no shared state, so it may run on another thread while the walk runs.
#pragma once

#include "platform/os2types.h"

// Receives each path as the walk would resolve it, with the offset in the
// image of the rule that names it; false stops the scan.
using RulePathVisitor = bool (*)(const char* path, ULONG rule, void* context);

// Visits, in file order, the resolved names of every rule's target and
// dependencies that need no expansion (no reference, construct or quoted
// string), starting from base. A work path that needs expansion or does not
// resolve ends the scan, since nothing after it would resolve as the walk
// resolves it. Never reads at or past image + size, nor past an end mark.
void scan_rule_paths(const char* image, ULONG size, const char* base, RulePathVisitor visit,
                     void* context);
