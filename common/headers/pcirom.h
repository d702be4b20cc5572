// PCI expansion-ROM image chains (BIOS, FCode, PXE and EFI images laid end to end).
// Every in-memory function takes the number of bytes available from its buffer and never
// reads beyond them.
#pragma once

#include <cstdio>

#include "coretypes.h"

#define PCI_ROM_VENDOR_ID 0x1077
#define PCI_IMAGE_UNIT 512u
#define PCI_HEADER_SIZE 32u
#define PCI_DATA_SIZE 32u

#define PCI_CODE_BIOS 0
#define PCI_CODE_FCODE 1
#define PCI_CODE_PXE 2
#define PCI_CODE_EFI 3
#define PCI_LAST_IMAGE 0x80

#define PCI_STATUS_UPDATE_FAILED 9
#define PCI_STATUS_SSID 10
#define PCI_STATUS_CHECKSUM 12
#define PCI_STATUS_NO_HEADER 22
#define PCI_STATUS_NO_PCIR 23
#define PCI_STATUS_BIOS_NO_PCIR 31

// Image header at the start of every image (fields copied out of the buffer).
typedef struct _Pci_Header_t {
    SD_UINT8 signature[2];
    SD_UINT8 reserved[22];
    SD_UINT16 dataoffset;
    SD_UINT8 pad[6];
} Pci_Header_t;

// PCI data structure at dataoffset.
typedef struct _Pci_Data_t {
    char signature[4];
    SD_UINT16 vid;
    SD_UINT16 did;
    SD_UINT16 reserved0;
    SD_UINT16 pcidatalen;
    SD_UINT8 pcidatarev;
    SD_UINT8 classcode[3];
    SD_UINT16 imagelength;
    SD_UINT16 revisionlevel;
    SD_UINT8 codetype;
    SD_UINT8 indicator;
    SD_UINT16 reserved1;
    SD_UINT8 pad[8];
} Pci_Data_t;

SD_UINT16 krpci_chg_endian(const SD_UINT8* tbuf, SD_UINT32 size);
BOOL CompareSignature(const void* signature, const char* value);

BOOL IsVendorImage(const Pci_Data_t* data);
BOOL IsDriverImage(const Pci_Data_t* data);
BOOL IsBiosImage(const Pci_Data_t* data);
BOOL IsFcodeImage(const Pci_Data_t* data);
BOOL IsPXEImage(const Pci_Data_t* data);
BOOL IsEfiImage(const Pci_Data_t* data);
BOOL IsLastImage(const Pci_Data_t* data);
SD_UINT16 GetDataOffset(const Pci_Header_t* header);
SD_UINT16 GetDataLength(const Pci_Data_t* data);
SD_UINT32 GetImageLength(const Pci_Data_t* data);

// Copies the header (and the data structure when its place lies inside the buffer) out of an image.
BOOL ReadPciHeader(const SD_UINT8* buf, SD_UINT32 len, Pci_Header_t* header);
BOOL ReadPciData(const SD_UINT8* buf, SD_UINT32 len, const Pci_Header_t* header, Pci_Data_t* data);

BOOL IsThisPciImage(const SD_UINT8* buf, SD_UINT32 len);
BOOL IsThisBiosImage(const SD_UINT8* buf, SD_UINT32 len);
BOOL IsThisEFIImage(const SD_UINT8* buf, SD_UINT32 len);
BOOL IsThisFcodeImage(const SD_UINT8* buf, SD_UINT32 len);
BOOL IsThisLastImage(const SD_UINT8* buf, SD_UINT32 len);
BOOL IsThisPXEImage(const SD_UINT8* buf, SD_UINT32 len);
SD_UINT32 ImageSectorLength(const SD_UINT8* buf, SD_UINT32 len);
BOOL GetHeaderAndData(const SD_UINT8* buf, SD_UINT32 len, Pci_Header_t* header, Pci_Data_t* data);
// Address just past the last image of the chain, or NULL.
const SD_UINT8* GetBootCodeEnd(const SD_UINT8* buffer, SD_UINT32 len);
// Whether the chain from offset 0 runs past len bytes: an image, its "PCIR" data structure, or the
// image after one not marked last lies outside. The walk ends within the buffer at the last image,
// an image of length 0, or bytes without the 0x55 0xAA or "PCIR" signature.
BOOL ChainRunsPastEnd(const SD_UINT8* buf, SD_UINT32 len);
SD_INT32 ValidateBIOS(const SD_UINT8* buf, SD_UINT32 len, SD_UINT16 deviceID);

SD_INT32 GetFileImageHeader(FILE* fp, Pci_Header_t* header, Pci_Data_t* data, long start);
void PrintDataStructure(const Pci_Header_t* header, const Pci_Data_t* data, SD_INT32 imageNumber);

BOOL ValidateFCoEPciHeaders(const SD_UINT8* buf, SD_UINT32 len, SD_UINT16 deviceID);
BOOL ValidateiSCSIPciHeaders(const SD_UINT8* buf, SD_UINT32 len, SD_UINT16 deviceID);
BOOL ValidateNICPciHeaders(const SD_UINT8* buf, SD_UINT32 len, SD_UINT16 deviceID);
BOOL ValidateNICPartitionPciHeaders(const SD_UINT8* buf, SD_UINT32 len, SD_UINT16 deviceID);

SD_INT32 UpdateAllPciHeaders(SD_UINT8* buf, SD_UINT32 len, SD_UINT16 ssvid, SD_UINT16 ssdid, SD_UINT16 deviceID,
                             const char* model);
SD_INT32 UpdateiSCSIPciHeaders(SD_UINT8* buf, SD_UINT32 len, SD_UINT16 ssvid, SD_UINT16 ssdid, SD_UINT16 deviceID,
                               const char* model);
