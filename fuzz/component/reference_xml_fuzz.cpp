// The reference file's document walk.
#include <cstddef>
#include <cstdint>

#include <libxml/parser.h>

#include "ReferenceXml.h"

// Parses the input with libxml2, its messages silenced, and reads the top-level nodes into a fresh
// set. Input that yields no document ends the run; otherwise the tree is freed after the walk.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    xmlDocPtr document = xmlReadMemory(reinterpret_cast<const char*>(data), static_cast<int>(size),
                                       "reference.xml", nullptr, XML_PARSE_NOERROR | XML_PARSE_NOWARNING);
    if (document == nullptr)
        return 0;
    ReferenceSet references;
    ReadReferenceNodes(document->children, references);
    xmlFreeDoc(document);
    return 0;
}
