// Version records of an adapter's flash and of a multiboot image, component by component.
#pragma once

#include "coretypes.h"

// Collects the version numbers of an adapter's flash and of an image in two flat records of mostly
// single bytes. MultibootVersions sets Existing fields beside New ones, so that one record can
// carry both sides of an update. FlashComponentVersion has one value per component instead,
// together with its region type and, for most components, a swap-mode card type. Two short-lived
// macros generate the regular field groups and are undefined after use; groups whose names or
// lengths differ are written out.
#define VERSION_PAIR(name) SD_UINT8 Existing##name##Major, Existing##name##Minor, New##name##Major, New##name##Minor;

// Not packed: with two-byte alignment for SD_UINT16 the record takes 126 bytes, one of them
// padding ahead of IltTableVersion. Fields should be reached by name, not by counted offsets.
typedef struct _MultibootVersions {
    // Declares ExistingPxeBootVersionMajor, ExistingPxeBootVersionMinor, NewPxeBootVersionMajor
    // and NewPxeBootVersionMinor, in that order. The macro brings its own semicolon, so none
    // follows here.
    VERSION_PAIR(PxeBootVersion)
    VERSION_PAIR(NicFCodeVersion)
    VERSION_PAIR(NicEfiVersion)
    SD_UINT8 ExistingiSCSIEfiVersionMajor, ExistingiSCSIfiVersionMinor, NewiSCSIEfiVersionMajor,
        NewiSCSIEfiVersionMinor;
    // Written out because the spelling varies inside the group, which a single pasted name could
    // not reproduce.
    SD_UINT8 ExistingiSCSIFCodeVersionMajor, ExistingiSCSIFcodeVersionMinor, NewiSCSIFCodeVersionMajor,
        NewiSCSIFCodeVersionMinor;
    SD_UINT8 ExistingiSCSIBiosVersionVersionMajor, ExistingiSCSIBiosVersionMinor, NewiSCSIBiosVersionMajor,
        NewiSCSIBiosVersionMinor;
    VERSION_PAIR(BiosVersion)
    VERSION_PAIR(FCodeVersion)
    VERSION_PAIR(EFIVersion)
    VERSION_PAIR(FCoEBiosVersion)
    VERSION_PAIR(FCoEFCodeVersion)
    VERSION_PAIR(FCoEEFIVersion)
    SD_UINT8 ExistingRiscFwVersionMajor, ExistingRiscFwVersionMinor, ExistingRiscFwVersionSubMinor;
    // These versions have a third part, sub-minor, which the two-part VERSION_PAIR has no room
    // for.
    SD_UINT8 NewRiscFwVersionMajor, NewRiscFwVersionMinor, NewRiscFwVersionSubMinor;
    SD_UINT8 ExistingFCoERiscFwVersionMajor, ExistingFCoERiscFwVersionMinor, ExistingFCoERiscFwVersionSubMinor;
    SD_UINT8 NewFCoERiscFwVersionMajor, NewFCoERiscFwVersionMinor, NewFCoERiscFwVersionSubMinor;
    // Minor is declared before Major here, while the New triple below starts with Major. Copying
    // three bytes from one triple to the other would therefore exchange the two numbers; assign
    // field by field.
    SD_UINT8 ExistingMpiFwVersionMinor, ExistingMpiFwVersionMajor, ExistingMpiFwVersionSubMinor;
    SD_UINT8 NewMpiFwVersionMajor, NewMpiFwVersionMinor, NewMpiFwVersionSubMinor;
    SD_UINT8 ExistingEdcFwVersionMajor, ExistingEdcFwVersionMinor, ExistingEdcFwVersionSubMinor;
    SD_UINT8 NewEdcFwVersionMajor, NewEdcFwVersionMinor, NewEdcFwVersionSubMinor;
    SD_UINT8 ExistingMultibootVersionMajor, ExistingMultibootVersionMinor, ExistingMultibootVersionSubMinor;
    SD_UINT8 NewMultibootVersionMajor, NewMultibootVersionMinor, NewMultibootVersionSubMinor;
    // The same order as in the existing MPI firmware triple: Minor first, with the New triple
    // starting with Major.
    SD_UINT8 ExistingMpiCfgVersionMinor, ExistingMpiCfgVersionMajor, ExistingMpiCfgVersionSubMinor;
    SD_UINT8 NewMpiCfgVersionMajor, NewMpiCfgVersionMinor, NewMpiCfgVersionSubMinor;
    SD_UINT8 ExistingBootlaoderVersionMajor, ExistingBootlaoderVersionMinor, ExistingBootlaoderVersionSubMinor;
    SD_UINT8 NewBootlaoderVersionMajor, NewBootlaoderVersionMinor, NewBootlaoderVersionSubMinor;
    SD_UINT8 ExistingCRBinitVersionMajor, ExistingCRBinitVersionMinor, ExistingCRBinitVersionSubMinor;
    SD_UINT8 NewCRBinitVersionMajor, NewCRBinitVersionMinor, NewCRBinitVersionSubMinor;
    SD_UINT8 ExistingPegtuneVersionMajor, ExistingPegtuneVersionMinor, ExistingPegtuneVersionSubMinor;
    SD_UINT8 NewPegtuneVersionMajor, NewPegtuneVersionMinor, NewPegtuneVersionSubMinor;
    SD_UINT8 ExistingR7VFirmwareVersionMajor, ExistingR7VFirmwareVersionMinor, ExistingR7VFirmwareVersionSubMinor;
    SD_UINT8 NewR7VFirmwareVersionMajor, NewR7VFirmwareVersionMinor, NewR7VFirmwareVersionSubMinor;
    // The build date has no Existing and New halves; the record holds one date only.
    SD_UINT8 ImageBuildMonth, ImageBuildDay;
    SD_UINT16 ImageBuildYear;
    // Four parts, with Build in third place. In FlashComponentVersion the FFV group has SubMinor
    // third and Build fourth, so matching the two records by the word Build would pair different
    // positions.
    SD_UINT8 ExistingFFVersionMajor, ExistingFFVersionMinor, ExistingFFVersionBuild, ExistingFFVersionSubBuild;
    SD_UINT8 NewFFVersionMajor, NewFFVersionMinor, NewFFVrsionBuild, NewFFVrsionSubBuild;
    // The fourth part of the multiboot version stands here, apart from its Major, Minor and
    // SubMinor triples above; a complete version has to be gathered from both places.
    SD_UINT8 ExistingMultibootVersionBuild, NewMultibootVersionBuild, ActivationCompatibilityLevel;
    SD_UINT16 IltTableVersion;
} MultibootVersions, *PMultibootVersions;

#undef VERSION_PAIR

// Six bytes per component. The swap field's name is a separate argument because it doesn't always
// follow from the component name: VDXBoardCfg goes with SwapModeCardTypeVDXBrdCfg.
#define COMPONENT_VERSION(name, swap)                                                                             \
    SD_UINT8 name##RegionType, name##MajorVersion, name##MinorVersion, name##SubminorVersion, name##TestVersion, \
        swap;

// Also unpacked: ImageBuildYear needs a padding byte before it and the odd-sized Reserved array
// one after it, which makes 252 bytes in all.
typedef struct _FlashComponentVersion {
    SD_UINT8 ImageMajorVersion, ImageMinorVersion, ImageSubMinorVersion;
    SD_UINT8 FFVMajorVersion, FFVMinorVersion, FFVSubMinorVersion, FFVBuildVersion;
    SD_UINT8 ImageBuildMonth, ImageBuildDay;
    SD_UINT16 ImageBuildYear;
    SD_UINT8 ImageStatusMajorVersion, ImageStatusMinorVersion, ImageStatusSubminorVersion;
    SD_UINT8 AuxImageStatusMajorVersion, AuxImageStatusMinorVersion, AuxImageStatusSubminorVersion;
    // The same six-byte shape as the macro groups, but the region type lacks the Fw that the
    // version fields have in their names, so the macro can't produce it.
    SD_UINT8 VDXRegionType, VDXFwMajorVersion, VDXFwMinorVersion, VDXFwSubminorVersion, VDXFwTestVersion,
        SwapModeCardTypeVDXFw;
    COMPONENT_VERSION(VDXSoftROM, SwapModeCardTypeVDXSoftROM)
    COMPONENT_VERSION(VDXBoardCfg, SwapModeCardTypeVDXBrdCfg)
    COMPONENT_VERSION(FwArea, SwapModeCardTypeFwArea)
    COMPONENT_VERSION(FCBoardCfg, SwapModeCardTypeFCBrdCfg)
    COMPONENT_VERSION(MPIFw, SwapModeCardTypeMPIFw)
    COMPONENT_VERSION(MPISoftROM, SwapModeCardTypeMPISoftROM)
    COMPONENT_VERSION(PCIeSerdes, SwapModeCardTypePCIeSerdes)
    COMPONENT_VERSION(FCSoftROM, SwapModeCardTypeFCSoftROM)
    SD_UINT8 FCFwRegionType, FCFwMajorVersion, FCFwMinorVersion, FCFwSubminorVersion, SwapModeCardTypeFCFw;
    // No test version from the FC firmware group onwards, so these groups are five bytes long and
    // can't be walked with the stride of the six-byte ones.
    SD_UINT8 BiosRegionType, BiosMajorVersion, BiosMinorVersion, BiosSubminorVersion, SwapModeCardTypeBios;
    SD_UINT8 FCodeRegionType, FCodeMajorVersion, FCodeMinorVersion, FCodeSubminorVersion, SwapModeCardTypeFCode;
    SD_UINT8 EFIRegionType, EFIMajorVersion, EFIMinorVersion, EFISubminorVersion, SwapModeCardTypeEFI;
    SD_UINT8 BiosExpRegionType, BiosExpMajorVersion, BiosExpMinorVersion, BiosExpSubminorVersion,
        SwapModeCardTypeBiosExp;
    SD_UINT8 FCodeExpRegionType, FCodeExpMajorVersion, FCodeExpMinorVersion, FCodeExpSubminorVersion,
        SwapModeCardTypeFCodeExp;
    SD_UINT8 EFIExpRegionType, EFIExpMajorVersion, EFIExpMinorVersion, EFIExpSubminorVersion,
        SwapModeCardTypeEFIExp;
    SD_UINT8 SktRegionType, SktMajorVersion, SktMinorVersion, SktSubminorVersion, SwapModeCardTypeSkt;
    // Four bytes only: this group and the pegtune group have no swap-mode card type.
    SD_UINT8 CrbInitRegionType, CrbinitMajorVersion, CrbinitMinorVersion, CrbinitSubMinorVersion;
    SD_UINT8 PegtuneRegionType, PegtuneMajorVersion, PegtuneMinorVersion, PegtuneSubMinorVersion;
    SD_UINT8 ImageBuildVersion, ActivationCompatibiltyLevel;
    SD_UINT16 IltTableVersion;
    // Starts at offset 124. A field added in front keeps the record's size if this array shrinks
    // by as many bytes.
    SD_UINT8 Reserved[127];
} FlashComponentVersion, *PFlashComponentVersion;

#undef COMPONENT_VERSION
