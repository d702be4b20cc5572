// Reading "reference.xml".
#pragma once

#include <string>

#include <libxml/tree.h>

#include "Records.h"

std::wstring GetXmlAttribute(xmlNodePtr element, const char* name);

// Reads the devices and paths from a parsed document's top-level nodes.
void ReadReferenceNodes(xmlNodePtr first, ReferenceSet& references);
