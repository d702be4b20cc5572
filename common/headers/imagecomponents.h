// Validators of the components of a multiboot image: RISC, EDC and MPI firmware, MPI configuration
// parameters, bootloader, CRB init, pegtune and NIC firmware. Each is given the whole image and one
// of its layout-table entries; 1 valid (or accepted unexamined), 0 invalid. A component that lies
// outside the image, or is too short for its header or trailer, is invalid.
#pragma once

#include "coretypes.h"
#include "firmwareimage.h"
#include "flashversions.h"
#include "imagelayout.h"

// Checks the parts of a multiboot image one by one and passes their versions on through a shared
// MultibootVersions record. The work is layered: Get functions turn raw bytes into a header
// structure, the middle functions judge that header or component, and the Image functions start
// from the whole image and a layout entry. Firmware parts are described by headers of their own
// shape, while the trailer-signed parts share one 32-byte structure. The adapter reader at the end
// answers 0 for success, the reverse of the validators' 1.
#define SIGNATURE_CRBINIT 0x40400000u
#define SIGNATURE_PEGTUNE 0x40400001u
#define SIGNATURE_BOOTLOADER 0x40400002u
#define SIGNATURE_NIC_FIRMWARE 0x40400003u
// The value after the little-endian read; in the image its bytes stand as BB BB 55 55.
#define COOKIE_EDC_FIRMWARE 0x5555BBBBu
#define COOKIE_MPI_CONFIG 0x5555AAAAu
#define SUPPORTED_FIRST_FAMILY 8u
// Compared with a word read big-endian, so the image holds 20 00 00 08. A little-endian read would
// give 0x08000020 and never match.
#define SUPPORTED_EDC_FIRMWARE 0x20000008u
#define SUPPORTED_MPI_FIRMWARE 0x10000008u
// 64 KB. VerifyMpiCfgParamsHeaderChkSum gets its work buffer without a length, so caller and
// callee both have to keep to this constant.
#define MPI_CONFIG_MAX_SIZE 65536u
// Equals the size of Component_header: a signature, four version bytes and six more words, 4 + 4 +
// 24 = 32. The two must change together.
#define COMPONENT_TRAILER_SIZE 32u

// EDC and MPI firmware headers: words read little-endian, except supported (big-endian).
typedef struct _EDC_Header_t {
    // Nine words, 36 bytes, with supported at offset 32 as the one word of the other byte order.
    SD_UINT32 cookie, checksum, start, length, revision, reserved, reserved_2, attribute, supported;
} EDC_Header_t;

typedef struct _Mpi_Header_t {
    // Fills the eight bytes that cookie and checksum take in the EDC header, so start is at offset
    // 8 and supported at offset 32 in both structures.
    SD_UINT32 preamble[2];
    SD_UINT32 start, length, revision, reserved, reserved_2, attribute, supported;
} Mpi_Header_t;

typedef struct _MpiCfg_Header_t {
    // Six words, two 16-bit IDs and the revision make 32 bytes without padding. Unlike the EDC and
    // MPI firmware headers it has no supported word.
    SD_UINT32 cookie, checksum, start, length, port0_offset, port1_offset;
    SD_UINT16 vendor_id, device_id;
    SD_UINT32 revision;
} MpiCfg_Header_t;

// Bootloader, CRB init, pegtune trailers and the NIC firmware header.
typedef struct _Component_header {
    // One structure under four names, so the compiler won't notice a bootloader header passed
    // where a pegtune header is meant; the signature value tells them apart.
    SD_UINT32 signature;
    SD_UINT8 version[4];
    SD_UINT32 attributes, length, resvd1, resvd2, resvd3, checksum;
} Component_header, Bootloader_header, CRBinit_header, Pegtune_header;

// Size limits what may be read at p: the structure needs 32 bytes, so a span of 31 can't supply
// one.
BOOL GetComponentHeader(Component_header* header, const SD_UINT8* p, SD_UINT32 size);

// RISC firmware.
void GetRiscVersion(const Fw_Header_t* fw, PMultibootVersions pVersions);
void PrintFirmwareHeader(const Fw_Header_t* fw);
// Gets the parsed header and its layout entry but no version record; storing versions is left to
// GetRiscVersion.
BOOL ValidateFirmware(const Fw_Header_t* fw, const ILT_Region_t* region);
// The caller names the supported value to expect, which lets families with different values share
// one routine.
BOOL ValidateFirmwareGeneric(const Fw_Header_t* fw, const ILT_Region_t* region, SD_UINT32 supported_value);
BOOL ValidateRiscFirmwareImage(const SD_UINT8* buffer, SD_UINT32 bufSize, const ILT_Region_t* region,
                               PMultibootVersions pVersions);
// Passes through the supported value as well, so a caller has to choose the one for its family.
BOOL ValidateRiscFirmwareImageGeneric(const SD_UINT8* buffer, SD_UINT32 bufSize, const ILT_Region_t* region,
                                      PMultibootVersions pVersions, SD_UINT32 supported_value);

// EDC and MPI firmware.
BOOL GetEdcFirmwareHeader(EDC_Header_t* edc, const SD_UINT8* p, SD_UINT32 size);
void GetEdcFirmwareVersion(const EDC_Header_t* edc, PMultibootVersions pVersions);
void PrintEdcFirmwareHeader(const EDC_Header_t* edc);
BOOL ValidateEdcFirmware(const EDC_Header_t* edc, const ILT_Region_t* region);
// Starts from the whole image, so the region entry is what locates the firmware, and bufSize is
// the limit that entry has to respect.
BOOL ValidateEdcFirmwareImage(const SD_UINT8* buffer, SD_UINT32 bufSize, const ILT_Region_t* region,
                              PMultibootVersions pVersions);
BOOL GetMpiFirmwareHeader(Mpi_Header_t* mpi, const SD_UINT8* p, SD_UINT32 size);
void GetMpiFirmwareVersion(const Mpi_Header_t* mpi, PMultibootVersions pVersions);
void PrintMpiFirmwareHeader(const Mpi_Header_t* mpi);
BOOL ValidateMpiFirmware(const Mpi_Header_t* mpi, const ILT_Region_t* region);
BOOL ValidateMpiFirmwareImage(const SD_UINT8* buffer, SD_UINT32 bufSize, const ILT_Region_t* region,
                              PMultibootVersions pVersions);

// MPI configuration parameters.
BOOL GetMpiCfgParamsHeader(MpiCfg_Header_t* mpiCfg, const SD_UINT8* p, SD_UINT32 size);
void GetMpiCfgParamsVersion(const MpiCfg_Header_t* mpiCfg, PMultibootVersions pVersions);
void PrintMpiCfgParamsHeaderInfo(const MpiCfg_Header_t* mpiCfg);
// Needs the parsed header only, whereas the checksum test also needs the parameter bytes in the
// work buffer.
BOOL ValidateMpiCfgParamsSignature(const MpiCfg_Header_t* mpiCfg);
// The work buffer holds MPI_CONFIG_MAX_SIZE bytes.
BOOL VerifyMpiCfgParamsHeaderChkSum(const MpiCfg_Header_t* mpiCfg, const SD_UINT8* work);
BOOL ValidateMpiConfigParamImage(const SD_UINT8* buffer, SD_UINT32 bufSize, const ILT_Region_t* region,
                                 PMultibootVersions pVersions);

// Trailer-signed components; component points at the component's bytes, size is its length.
BOOL ValidateBootloader(const SD_UINT8* component, SD_UINT32 size, PMultibootVersions pVersions);
// Takes the same arguments as ValidateBootloader, so the compiler can't catch a mix-up of the two
// forms.
BOOL ValidateBootloaderGeneric(const SD_UINT8* component, SD_UINT32 size, PMultibootVersions pVersions);
BOOL ValidateCRBinit(const SD_UINT8* component, SD_UINT32 size, PMultibootVersions pVersions);
BOOL ValidateCRBinitGeneric(const SD_UINT8* component, SD_UINT32 size, PMultibootVersions pVersions);
BOOL ValidatePegtune(const SD_UINT8* component, SD_UINT32 size, PMultibootVersions pVersions);
BOOL ValidatePegtuneGeneric(const SD_UINT8* component, SD_UINT32 size, PMultibootVersions pVersions);
BOOL ValidateR7VFirmware(const SD_UINT8* component, SD_UINT32 size, PMultibootVersions pVersions);
BOOL ValidateNicFirmware(const SD_UINT8* component, SD_UINT32 size, PMultibootVersions pVersions);

BOOL ValidateBootloaderImage(const SD_UINT8* buffer, SD_UINT32 bufSize, const ILT_Region_t* region,
                             PMultibootVersions pVersions, SD_UINT16 adapterChipRev);
// Has no adapterChipRev parameter, so the adapter's chip revision can't influence the result; the
// plain form receives it.
BOOL ValidateBootloaderImageGeneric(const SD_UINT8* buffer, SD_UINT32 bufSize, const ILT_Region_t* region,
                                    PMultibootVersions pVersions);
BOOL ValidateCRBinitImage(const SD_UINT8* buffer, SD_UINT32 bufSize, const ILT_Region_t* region,
                          PMultibootVersions pVersions, SD_UINT16 adapterChipRev);
BOOL ValidateCRBinitImageGeneric(const SD_UINT8* buffer, SD_UINT32 bufSize, const ILT_Region_t* region,
                                 PMultibootVersions pVersions);
BOOL ValidatePegtuneImage(const SD_UINT8* buffer, SD_UINT32 bufSize, const ILT_Region_t* region,
                          PMultibootVersions pVersions, SD_UINT16 adapterChipRev);
BOOL ValidatePegtuneImageGeneric(const SD_UINT8* buffer, SD_UINT32 bufSize, const ILT_Region_t* region,
                                 PMultibootVersions pVersions);
BOOL ValidateR7VFirmwareImage(const SD_UINT8* buffer, SD_UINT32 bufSize, const ILT_Region_t* region,
                              PMultibootVersions pVersions, SD_UINT16 adapterChipRev);
// Takes no chip revision either, although its name lacks the Generic ending of the other forms
// without one.
BOOL ValidateNicFirmwareImage(const SD_UINT8* buffer, SD_UINT32 bufSize, const ILT_Region_t* region,
                              PMultibootVersions pVersions);

// CRB init region read from an adapter: 0, or 22 without its signature.
SD_INT32 GetAdapterCRBinitVersion(const SD_UINT8* crbinit, SD_UINT32 size, PMultibootVersions pVersions,
                                  SD_UINT16 adapterChipRev);
