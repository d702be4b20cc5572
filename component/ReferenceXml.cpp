/*
 * Parses reference.xml from the current directory with libxml2 and fills a ReferenceSet. Load
 * reads the file into memory, ReadReferenceNodes looks for the root element, and ReadNode sorts
 * its children into the two paths, taken from CDATA, and the devices, whose fields come from
 * "value" attributes. Devices are appended, so loading twice into one set keeps the earlier
 * entries.
 */
#include "ReferenceXml.h"

#include <cstring>

#include <libxml/parser.h>

#include "Text.h"
#include "WholeFile.h"

namespace {

const char kReferenceFile[] = "reference.xml";

// The type test keeps text and comment nodes between elements from matching.
bool Named(xmlNodePtr node, const char* name)
{
    return node->type == XML_ELEMENT_NODE && strcmp(reinterpret_cast<const char*>(node->name), name) == 0;
}

// Returns a pointer into the given device, so it must not outlive it. Nodes that are no known
// field, including whitespace text, give nullptr and are skipped by ReadDevice.
std::wstring* DeviceField(ReferenceDevice& device, xmlNodePtr node)
{
    const struct {
        const char* name;
        std::wstring ReferenceDevice::*field;
    } kFields[] = {{"type", &ReferenceDevice::type},         {"device_id", &ReferenceDevice::device_id},
                   {"model", &ReferenceDevice::model},       {"firmware", &ReferenceDevice::firmware},
                   {"bios", &ReferenceDevice::bios},         {"boot", &ReferenceDevice::boot},
                   {"duration", &ReferenceDevice::duration}};
    for (const auto& entry : kFields) {
        if (Named(node, entry.name))
            return &(device.*entry.field);
    }
    return nullptr;
}

ReferenceDevice ReadDevice(xmlNodePtr deviceNode)
{
    ReferenceDevice device;
    for (xmlNodePtr child = deviceNode->children; child != nullptr; child = child->next) {
        std::wstring* field = DeviceField(device, child);
        if (field == nullptr)
            continue;
        *field = GetXmlAttribute(child, "value");
        // GetXmlAttribute returns "" both for an empty value and for a missing attribute, so
        // either form marks the device as having no boot BIOS.
        if (Named(child, "bios") && device.bios.empty())
            device.hasBios = 0;
    }
    return device;
}

// Only a CDATA section that is the very first child counts. With plain text or whitespace before
// it, the field keeps its value.
void ReadCdata(xmlNodePtr node, std::wstring& field)
{
    xmlNodePtr first = node->children;
    if (first != nullptr && first->type == XML_CDATA_SECTION_NODE && first->content != nullptr)
        field = WidenBytes(reinterpret_cast<const char*>(first->content));
}

void ReadNode(xmlNodePtr node, ReferenceSet& references)
{
    if (Named(node, "discovery_app_path")) {
        ReadCdata(node, references.discovery_app_path);
    } else if (Named(node, "installer_app_path")) {
        ReadCdata(node, references.installer_app_path);
    } else if (Named(node, "devices")) {
        for (xmlNodePtr child = node->children; child != nullptr; child = child->next) {
            if (Named(child, "device"))
                references.devices.push_back(ReadDevice(child));
        }
    }
}

}  // namespace

std::wstring GetXmlAttribute(xmlNodePtr element, const char* name)
{
    // The value with its entity references expanded.
    xmlChar* value = xmlGetProp(element, reinterpret_cast<const xmlChar*>(name));
    if (value == nullptr)
        return L"";
    std::wstring text = WidenBytes(reinterpret_cast<const char*>(value));
    // xmlGetProp returns an allocated copy that the caller has to free, here after its bytes were
    // widened.
    xmlFree(value);
    return text;
}

void ReadReferenceNodes(xmlNodePtr first, ReferenceSet& references)
{
    for (xmlNodePtr node = first; node != nullptr; node = node->next) {
        if (!Named(node, "zbmgr_fchba_reference"))
            continue;
        for (xmlNodePtr child = node->children; child != nullptr; child = child->next)
            ReadNode(child, references);
    }
}

bool ReferenceSet::Load()
{
    std::string contents;
    if (!ReadWholeFile(kReferenceFile, contents))
        return false;
    xmlInitParser();
    // XML_PARSE_NONET forbids fetching anything over the network. The file name only labels the
    // document, as the contents are already in memory.
    xmlDocPtr document = xmlReadMemory(contents.data(), static_cast<int>(contents.size()), kReferenceFile,
                                       nullptr, XML_PARSE_NONET);
    if (document == nullptr)
        return false;
    ReadReferenceNodes(document->children, *this);
    // The set holds its own copies of all text, so the tree can go.
    xmlFreeDoc(document);
    xmlCleanupParser();
    return true;
}
