// The guarded allocator's own check: FreeImage's JPEG plug-in alone, with no check of ours
// before it, loads the 9-component file (or the file given), which makes it write past its
// bitmap. The guards must abort the process; it exits 0 when they did not.
#include <FreeImage.h>

#include <fstream>
#include <iterator>
#include <string>

#include "guarded_allocator.h"
#include "jpeg_frames.h"

int main(int argc, char** argv) {
    std::string bytes = jpeg_frames::nine_components();
    if (argc > 1) {
        std::ifstream file(argv[1], std::ios::binary);
        bytes.assign(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
    }
    FIMEMORY* memory =
        FreeImage_OpenMemory(reinterpret_cast<BYTE*>(&bytes[0]), DWORD(bytes.size()));
    FIBITMAP* bitmap = FreeImage_LoadFromMemory(FIF_JPEG, memory, JPEG_ACCURATE);
    guarded_blocks_check();
    FreeImage_Unload(bitmap);
    FreeImage_CloseMemory(memory);
    guarded_blocks_check();
    return 0;
}
