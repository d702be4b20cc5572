// Package images of the presets, changed through their layout or in the built file.
#pragma once

#include <functional>

#include "multiboot.h"
#include "package.h"

struct Image {
    flashimage::IltImage layout;
    flashimage::Bytes file;
};

inline Image presetImage(const char *preset, const std::function<void(flashimage::IltImage &)> &change = {})
{
    Image image;
    image.layout = vsim::packageLayout(*vsim::findPreset(preset));
    if (change)
        change(image.layout);
    image.file = flashimage::multibootImage(image.layout);
    return image;
}

inline int entryOf(const flashimage::IltImage &layout, uint16_t code)
{
    for (size_t i = 0; i < layout.entries.size(); ++i) {
        if (layout.entries[i].regionType == code)
            return static_cast<int>(i);
    }
    return -1;
}

// Moves an entry's offset past the end of the file.
inline void pastEnd(Image &image, uint16_t code)
{
    size_t at = flashimage::iltEntryOffset(static_cast<size_t>(entryOf(image.layout, code))) + 8;
    uint32_t high = static_cast<uint32_t>(image.file.size() >> 16) + 1;
    image.file[at] = static_cast<uint8_t>(high);
    image.file[at + 1] = static_cast<uint8_t>(high >> 8);
}
