// XML status output: a whole document and the port element.
#include <gtest/gtest.h>

#include <cstring>

#include "devicelist.h"
#include "xmlstatus.h"

namespace {

TEST(XmlStatus, StatusMessageWithBothFlagsIsAWholeDocument)
{
    testing::internal::CaptureStdout();
    // The last two flags add the document's head and its closing tag. With both at 0, as in the
    // next call, only the bare status line appears, and the null message leaves out the ErrorMsg
    // element.
    XML_EmitStatusMessage(34, "a <b> & c", 1, 1, 1);
    XML_EmitStatusMessageNoRebootOption(0, nullptr, 0, 0);
    EXPECT_EQ(testing::internal::GetCapturedStdout(),
              "<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?>\n<Kestra>\n    <AppName>corvexflash</AppName>\n"
              "    <AppVersion>v2.6.0 Build 1</AppVersion>\n    <Status> 34 </Status>\n"
              "    <ErrorMsg> a <b> & c </ErrorMsg>\n    <Reboot> 1 </Reboot>\n</Kestra>\n"
              "    <Status> 0 </Status>\n");
}

TEST(XmlStatus, PortElements)
{
    DUZDevice port;
    // The record is cleared first, so fields the test doesn't set have known values.
    memset(&port, 0, sizeof port);
    port.DeviceNumber = 3;
    port.DeviceChipProperty.PortNumber = 2;
    // Eight bytes are the seven characters and the closing NUL.
    memcpy(port.DeviceNodeProperty.Model, "KLE2872", 8);
    const SD_UINT8 node[8] = {0x20, 0, 0, 0x0E, 1, 2, 3, 4};
    const SD_UINT8 name[8] = {0x21, 0, 0, 0x0E, 1, 2, 3, 4};
    memcpy(port.DeviceNodeProperty.WWN, node, 8);
    memcpy(port.DevicePortProperty.WWN, name, 8);
    testing::internal::CaptureStdout();
    // Both flags set gives the opening and closing tags around the port element. The separate
    // header and footer calls below use other spacing, and the header accepts a null port.
    XML_EmitHBAHeaderFooter(&port, 1, 1);
    XML_EmitHBAHeader(nullptr);
    XML_EmitHBAFooter();
    EXPECT_EQ(testing::internal::GetCapturedStdout(),
              "\t<HBA>\n\t<HBA Instance=\"3\" HBAModel=\"KLE2872\" HBAPort=\"2\" WWNN=\"20:00:00:0e:01:02:03:04\" "
              "WWPN=\"21:00:00:0e:01:02:03:04\" />\n\t</HBA>\n     <HBA> \n     </HBA> \n");
}

}  // namespace
