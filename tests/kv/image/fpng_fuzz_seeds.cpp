// Writes the PNG reader's fuzzing seeds into the folder given: the encoder's files of a few
// small pictures in every mode.
#include <cstdio>
#include <string>

#include "fpng_pictures.h"
#include "kv/image/fpng.h"

int main(int argc, char** argv) {
    if (argc != 2) return 2;
    using namespace fpng_fixture;
    const pattern patterns[] = {pattern::noise, pattern::gradient, pattern::runs, pattern::stripes};
    int n = 0;
    for (uint32_t channels : {3u, 4u})
        for (pattern kind : patterns)
            for (uint32_t flags : {0u, 1u, 2u}) {
                const picture p = make_picture(7 + n % 5, 3 + n % 4, channels, kind);
                std::vector<uint8_t> png;
                if (!fpng::encode_to_memory(p.pixels.data(), p.width, p.height, channels, png,
                                            flags))
                    return 1;
                const std::string path = std::string(argv[1]) + "/seed" + std::to_string(n++);
                std::FILE* f = std::fopen(path.c_str(), "wb");
                if (!f || std::fwrite(png.data(), 1, png.size(), f) != png.size()) return 1;
                std::fclose(f);
            }
    return 0;
}
