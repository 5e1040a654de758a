#pragma once

// Pictures carrying an embedded thumbnail that FreeImage would decode at whatever size it
// declares, made by the tests: grey TIFFs written byte by byte (classic or BigTIFF) and PSDs
// written by FreeImage, their thumbnail a JPEG (FreeImage) whose SOF declares the size.

#include <QByteArray>

namespace forged {

enum class thumbnail_kind {
    tiff_sub_directory,   // the first SubIFD (tag 330)
    tiff_next_directory,  // the next directory, after an Exif directory
    tiff_photoshop,       // resource 1036 of the Photoshop resources (tag 34377)
    tiff_photoshop_4,     // resource 1033 of Photoshop 4
    psd_resource,         // resource 1036 of a PSD's image resources
    psd_resource_4,       // resource 1033
};

// A w x h picture (an 8-bit grey TIFF whose pixel at x, y is (3x + 5y) mod 256, or a 24-bit PSD)
// carrying a thumbnail of the kind that declares thumb_w x thumb_h in a few bytes; without it
// when with_thumbnail is false. Empty when a tool failed.
QByteArray picture_with_thumbnail(thumbnail_kind kind, bool bigtiff, bool with_thumbnail, int w,
                                  int h, int thumb_w, int thumb_h);

}  // namespace forged
