/*
 * Writes the discovery result as an XML file with libxml2. WriteDiscoveryXml builds the tree from
 * the root down, with AddDevice and AddItem adding one element per device and firmware item, and
 * saves it to the path given with /d. Each value is stored by AddValue as a "value" attribute of
 * its own element, not as element text.
 */
#include <libxml/parser.h>
#include <libxml/tree.h>

#include "BaseCmp.h"
#include "Text.h"

namespace {

const xmlChar* X(const char* text)
{
    return reinterpret_cast<const xmlChar*>(text);
}

void AddValue(xmlNodePtr parent, const char* name, const std::wstring& value)
{
    xmlNodePtr child = xmlNewChild(parent, nullptr, X(name), nullptr);
    // libxml2 copies the value, so the temporary string only has to last for this call. Escaping
    // of characters such as & happens on saving.
    xmlNewProp(child, X("value"), X(XmlCharsOnly(NarrowBytes(value)).c_str()));
}

void AddItem(xmlNodePtr device, const FwItem& item)
{
    xmlNodePtr node = xmlNewChild(device, nullptr, X("fw_item"), nullptr);
    AddValue(node, "type", item.type);
    AddValue(node, "firmware_id", item.firmware_id);
    AddValue(node, "version", item.version);
    AddValue(node, "active_version", item.active_version);
    AddValue(node, "action", item.action);
    AddValue(node, "duration", item.duration);
    AddValue(node, "message", item.message);
    AddValue(node, "shared", item.shared);
}

void AddDevice(xmlNodePtr devices, const DiscoveredDevice& device)
{
    xmlNodePtr node = xmlNewChild(devices, nullptr, X("device"), nullptr);
    AddValue(node, "device_id", device.device_id);
    AddValue(node, "product_id", device.product_id);
    AddValue(node, "busnumber", device.busnumber);
    AddValue(node, "funcnumber", device.funcnumber);
    for (const FwItem& item : device.items)
        AddItem(node, item);
}

}  // namespace

bool CBaseCmp::WriteDiscoveryXml()
{
    xmlInitParser();
    xmlDocPtr document = xmlNewDoc(nullptr);
    if (document == nullptr)
        return false;
    xmlNodePtr root = xmlNewNode(nullptr, X("zb_rom_discovery"));
    xmlNewProp(root, X("version"), X("2.0.0.0"));
    // From here the document owns the root, so the single xmlFreeDoc below releases the whole
    // tree.
    xmlDocSetRootElement(document, root);
    AddValue(root, "type", discovery_.type);
    AddValue(root, "alt_name", discovery_.alt_name);
    AddValue(root, "version", discovery_.version);
    AddValue(root, "takes_effect", discovery_.takes_effect);
    // Created before the loop, so the element is there even with no devices.
    xmlNodePtr devices = xmlNewChild(root, nullptr, X("devices"), nullptr);
    for (const DiscoveredDevice& device : discovery_.devices)
        AddDevice(devices, device);
    // Gives the number of bytes written or -1, hence the test for >= 0; the last argument asks for
    // indentation.
    int written = xmlSaveFormatFile(settings_.discoveryPath.c_str(), document, 1);
    xmlFreeDoc(document);
    return written >= 0;
}
