// Carry-over of the adapter's BIOS defaults ("SVID" value, "MENXC " settings block) into a new chain.
#include <cstring>

#include "byteorder.h"
#include "chiptype.h"
#include "corelog.h"
#include "coreupdate.h"

namespace {

// chiptype.cpp's table has no entry 12, so the first listed ID to pass is 0x8432 with type 13.
const CoreNxcType kFirstChipType = 12;
const SD_UINT32 kUnit = 512;
const SD_UINT32 kSizeByte = 0x02;
const SD_UINT32 kDataOffsetAt = 0x18;
const SD_UINT32 kSvidTagAt = 0x1C;
const SD_UINT32 kSvidAt = 0x20;
// This offset and the next two count from the data structure, whereas the ones above count from
// the start of the image.
const SD_UINT32 kImageLengthAt = 0x10;
const SD_UINT32 kCodeTypeAt = 0x14;
const SD_UINT32 kIndicatorAt = 0x15;
const SD_UINT8 kLastImage = 0x80;
const char kMarker[] = "MENXC ";
const SD_UINT32 kMarkerSize = 6;
const SD_UINT32 kBlockSkip = 2;
const SD_UINT32 kBlockSize = 512;

struct ChainImage {
    SD_UINT8 codeType;
    bool last;
    SD_UINT32 length;  // from the data structure
};

// The data-structure fields of the image at `at`; false when they lie outside the buffer.
bool ReadChainImage(const SD_UINT8* buf, SD_UINT32 size, SD_UINT32 at, ChainImage* image)
{
    // Sums are done in 64 bits so that an offset near the 32-bit limit cannot wrap past the check.
    if (static_cast<SD_UINT64>(at) + kDataOffsetAt + 2 > size)
        return false;
    SD_UINT64 data = static_cast<SD_UINT64>(at) + GetLe16(buf + at + kDataOffsetAt);
    // The indicator is the furthest field read, so this one test covers the code type and length
    // too.
    if (data + kIndicatorAt + 1 > size)
        return false;
    image->codeType = buf[data + kCodeTypeAt];
    image->last = (buf[data + kIndicatorAt] & kLastImage) != 0;
    image->length = static_cast<SD_UINT32>(GetLe16(buf + data + kImageLengthAt)) * kUnit;
    return true;
}

bool HasSvid(const SD_UINT8* buf, SD_UINT64 end)
{
    return kSvidAt + 2 <= end && memcmp(buf + kSvidTagAt, "SVID", 4) == 0;
}

// Offset of the first marker in buf[from, end), or -1.
SD_INT64 FindMarker(const SD_UINT8* buf, SD_UINT64 from, SD_UINT64 end)
{
    // Also keeps end - from below from wrapping when from lies beyond end.
    if (from + kMarkerSize > end)
        return -1;
    const void* at = memmem(buf + from, end - from, kMarker, kMarkerSize);
    return at != nullptr ? static_cast<const SD_UINT8*>(at) - buf : -1;
}

void SetChecksum(SD_UINT8* image, SD_UINT32 imageSize)
{
    SD_UINT8 sum = 0;
    for (SD_UINT32 i = 0; i + 2 < imageSize; i++)
        sum = static_cast<SD_UINT8>(sum + image[i]);
    image[imageSize - 1] = static_cast<SD_UINT8>(0u - sum);
}

// Steps for one x86 image of the new chain at `at`; -1 for an image size the buffer cannot hold.
SD_INT32 CarryOver(const SD_UINT8* pOld, SD_UINT32 uOldSize, SD_UINT8* pNew, SD_UINT32 uSize, SD_UINT32 at,
                   bool first)
{
    SD_UINT8* image = pNew + at;
    SD_UINT64 left = uSize - at;
    bool changed = false;
    // The old value is taken from the start of the old buffer for every new image, not from a
    // matching image. Equal values are left alone so that they do not trigger a new checksum.
    if (HasSvid(pOld, uOldSize) && HasSvid(image, left) && memcmp(pOld + kSvidAt, image + kSvidAt, 2) != 0) {
        memcpy(image + kSvidAt, pOld + kSvidAt, 2);
        changed = true;
    }
    // The size byte counts 512-byte units, so 0x80 means 65536. It limits the edits within this
    // image; the walk to the next one uses the length in the data structure.
    SD_UINT32 imageSize = left > kSizeByte ? image[kSizeByte] * kUnit : 0;
    CoreLogMessage(CORE_MSG_DEBUG, first ? "initial BIOS Image size is %d.\n" : "next BIOS Image size is %d.\n",
                   static_cast<int>(imageSize));
    if (imageSize == 0 || imageSize > uSize || imageSize > left) {
        CoreLogMessage(CORE_MSG_ERROR,
                       first ? "Skipping initial image with length %d.\n" : "Skipping next image with length %d.\n",
                       static_cast<int>(imageSize));
        return -1;
    }
    if (uSize > kMarkerSize) {
        SD_INT64 oldMarker = FindMarker(pOld, 0, uOldSize < uSize ? uOldSize : uSize);
        SD_INT64 newMarker = FindMarker(image, 0, imageSize);
        if (oldMarker >= 0 && newMarker >= 0) {
            // Copying starts 2 bytes into the marker on both sides, so the new image keeps its own
            // first two marker bytes.
            SD_UINT64 from = static_cast<SD_UINT64>(oldMarker) + kBlockSkip;
            SD_UINT64 to = static_cast<SD_UINT64>(newMarker) + kBlockSkip;
            SD_UINT64 count = kBlockSize;
            // The block is cut to what both sides hold. With a 65536-byte image and its marker at
            // 65200, to is 65202 and 334 bytes are copied. Neither subtraction can go negative,
            // because FindMarker finds only whole markers inside its range.
            if (from + count > uOldSize)
                count = uOldSize - from;
            if (to + count > imageSize)
                count = imageSize - to;
            memcpy(image + to, pOld + from, count);
            changed = true;
        }
    }
    // An image that neither step changed keeps its checksum byte as delivered.
    if (changed)
        SetChecksum(image, imageSize);
    return 0;
}

}  // namespace

// Walks the new chain image by image and edits only those with code type 0. Success means the
// image marked last was reached. On -1 earlier images may already have been edited, so pNew must
// not be taken as unchanged.
SD_INT32 CorePreserveNXCDefaults(DUZDevice* pDevice, const SD_UINT8* pOld, SD_UINT32 uOldSize, SD_UINT8* pNew,
                                 SD_UINT32 uSize)
{
    if (CoreGetNXCType(pDevice) < kFirstChipType || pOld == nullptr || pNew == nullptr)
        return -1;
    SD_UINT32 at = 0;
    for (bool first = true;; first = false) {
        ChainImage image;
        if (!ReadChainImage(pNew, uSize, at, &image))
            return -1;
        if (image.codeType == 0 && CarryOver(pOld, uOldSize, pNew, uSize, at, first) != 0)
            return -1;
        if (image.last)
            return 0;
        SD_UINT64 next = static_cast<SD_UINT64>(at) + image.length;
        // A zero length would visit the same image forever, and a chain without a last mark would
        // run off the buffer.
        if (image.length == 0 || next >= uSize)
            return -1;
        at = static_cast<SD_UINT32>(next);
    }
}
