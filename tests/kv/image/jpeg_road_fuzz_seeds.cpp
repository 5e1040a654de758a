// Writes the JPEG fuzz target's own seeds into the folder given: small files of every frame
// kind libjpeg decodes (sequential and progressive, Huffman and arithmetic), 1, 3 and 4
// components, usual and unusual sampling, with and without restart markers.
#include <cstdio>
#include <string>

#include "jpeg_frames.h"

int main(int argc, char** argv) {
    if (argc != 2) return 2;
    int written = 0;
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
                    std::FILE* file = std::fopen(name, "wb");
                    if (!file || std::fwrite(bytes.data(), 1, bytes.size(), file) != bytes.size())
                        return 1;
                    std::fclose(file);
                    ++written;
                }
    return written ? 0 : 1;
}
