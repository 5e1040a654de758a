// Writes the JPEG fuzz target's own seeds into the folder given: small files of every frame
// kind libjpeg decodes (sequential and progressive, Huffman and arithmetic), 1, 3 and 4
// components, usual and unusual sampling, with and without restart markers, frames repeating a
// component identifier; and photos carrying a thumbnail in a JFXX or an Exif segment (both byte
// orders), ahead of the frame or between the scans, behind a mark that libjpeg passes, from
// which the fuzzer reaches FreeImage's nested load of the thumbnail.
#include <cstdio>
#include <string>
#include <vector>

#include "jpeg_frames.h"
#include "jpeg_thumbnails.h"

namespace {

bool write(const char* name, const std::string& bytes) {
    std::FILE* file = std::fopen(name, "wb");
    const bool written = file && std::fwrite(bytes.data(), 1, bytes.size(), file) == bytes.size();
    if (file) std::fclose(file);
    return written;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) return 2;
    int written = 0;
    jpeg_frames::frame small;
    small.width = 11;
    small.height = 7;
    const std::string thumbnail = jpeg_frames::made(small);
    const std::string segments[] = {jpeg_thumbnails::jfxx(thumbnail),
                                    jpeg_thumbnails::exif(thumbnail, false),
                                    jpeg_thumbnails::exif(thumbnail, true)};
    const std::string marks[] = {"", "\xFF\xF0"};
    for (int s = 0; s < 3; ++s)
        for (int m = 0; m < 2; ++m)
            for (const bool between : {false, true}) {
                const std::string bytes = jpeg_thumbnails::inserted(
                    jpeg_thumbnails::photo(between), marks[m] + segments[s], between);
                char name[64];
                std::snprintf(name, sizeof name, "%s/thumbnail_%d_%d_%d.jpg", argv[1], s, m,
                              int(between));
                if (!write(name, bytes)) return 1;
                ++written;
            }
    for (const int marker : {0xC0, 0xC1, 0xC2, 0xC9, 0xCA})
        for (const int components : {1, 3, 4})
            for (const int sampling : {0x11, 0x22, 0x21, 0x13})
                for (const int restart : {0, 1}) {
                    jpeg_frames::frame f;
                    f.marker = std::uint8_t(marker);
                    f.width = 19;
                    f.height = 13;
                    f.components = components;
                    f.first_sampling = std::uint8_t(sampling);
                    f.restart_interval = std::uint16_t(restart);
                    const std::string bytes = jpeg_frames::made(f);
                    char name[64];
                    std::snprintf(name, sizeof name, "%s/frame_%02X_%d_%02X_%d.jpg", argv[1],
                                  marker, components, sampling, restart);
                    if (!write(name, bytes)) return 1;
                    ++written;
                }
    // Frames repeating a component identifier, whose scans name it for each component in turn.
    const std::vector<jpeg_frames::component> repeated[] = {
        {{1, 0x11}, {1, 0x22}, {2, 0x11}}, {{0, 0x11}, {0, 0x11}, {0, 0x11}, {0, 0x11}}};
    const std::vector<std::vector<std::uint8_t>> scans[] = {{{1, 1}, {2}, {1}},
                                                            {{0, 0, 0, 0}, {0}, {0, 0}}};
    for (int r = 0; r < 2; ++r) {
        char name[64];
        std::snprintf(name, sizeof name, "%s/repeated_identifier_%d.jpg", argv[1], r);
        if (!write(name, jpeg_frames::named_scans(19, 13, repeated[r], scans[r]))) return 1;
        ++written;
    }
    return written ? 0 : 1;
}
