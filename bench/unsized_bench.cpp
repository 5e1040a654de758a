// What the files whose size the program does not read from their header need of a decoder:
// for each file of a format decoded outside the JPEG and PNG road (its format found as the
// program finds it), whether the program reads its size before the decode, and FreeImage's load
// of it in a child process of its own, timed, with the address space it took beyond an idle
// child's (VmPeak) and its peak resident memory.
//
//     quorvel_bench_unsized [-a] FILE...
//
// One line a file whose size is not read (with -a, every file): format, bytes, read size or "-",
// decoded size, pixels a byte, seconds, seconds a megabyte, MB of address space, peak resident
// MB, and the path. Then, over the files whose size is not read that decoded, the largest pixels
// a byte, seconds a megabyte and address space a byte.
#include <FreeImage.h>

#include <QByteArray>
#include <QFile>

#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <string>

#include "kv/image/least_bytes.h"

namespace {

// The process's VmPeak, in kB.
long vm_peak_kb() {
    std::ifstream status("/proc/self/status");
    for (std::string line; std::getline(status, line);)
        if (line.rfind("VmPeak:", 0) == 0) return std::strtol(line.c_str() + 7, nullptr, 10);
    return 0;
}

struct measured {
    bool decoded = false;
    unsigned width = 0, height = 0;
    double seconds = 0;
    long address_kb = 0;  // VmPeak beyond the child's before its load
    long resident_kb = 0;
};

// FreeImage's load of the bytes in a child, with the program's flags.
measured load_apart(const QByteArray& bytes, FREE_IMAGE_FORMAT format) {
    measured result;
    int ends[2];
    if (pipe(ends) != 0) return result;
    const pid_t child = fork();
    if (child == 0) {
        close(ends[0]);
        // A load that loops on a damaged file ends here, with nothing said.
        alarm(60);
        const long before = vm_peak_kb();
        FIMEMORY* memory = FreeImage_OpenMemory(
            reinterpret_cast<BYTE*>(const_cast<char*>(bytes.constData())), DWORD(bytes.size()));
        const auto start = std::chrono::steady_clock::now();
        FIBITMAP* bitmap = FreeImage_LoadFromMemory(format, memory, format == FIF_RAW ? 0x140 : 0);
        measured said;
        said.seconds =
            std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        said.address_kb = vm_peak_kb() - before;
        said.decoded = bitmap != nullptr;
        if (bitmap) {
            said.width = FreeImage_GetWidth(bitmap);
            said.height = FreeImage_GetHeight(bitmap);
        }
        (void)!write(ends[1], &said, sizeof said);
        _exit(0);
    }
    close(ends[1]);
    if (child < 0) {
        close(ends[0]);
        return result;
    }
    const bool read_whole = read(ends[0], &result, sizeof result) == ssize_t(sizeof result);
    close(ends[0]);
    int status = 0;
    rusage usage{};
    wait4(child, &status, 0, &usage);
    if (!read_whole) result = measured();
    result.resident_kb = usage.ru_maxrss;
    return result;
}

}  // namespace

int main(int argc, char** argv) {
    FreeImage_SetOutputMessage([](FREE_IMAGE_FORMAT, const char*) {});
    bool all = false;
    int first = 1;
    if (argc > 1 && std::strcmp(argv[1], "-a") == 0) {
        all = true;
        first = 2;
    }
    double most_per_byte = 0, most_seconds_a_mb = 0, most_address_a_byte = 0;
    int unsized = 0, unsized_decoded = 0;
    for (int i = first; i < argc; ++i) {
        QFile file(QString::fromLocal8Bit(argv[i]));
        if (!file.open(QIODevice::ReadOnly)) continue;
        const QByteArray bytes = file.readAll();
        if (bytes.isEmpty()) continue;
        FREE_IMAGE_FORMAT format = FIF_UNKNOWN;
        {
            FIMEMORY* memory = FreeImage_OpenMemory(
                reinterpret_cast<BYTE*>(const_cast<char*>(bytes.constData())), DWORD(bytes.size()));
            format = FreeImage_GetFileTypeFromMemory(memory, 0);
            FreeImage_CloseMemory(memory);
        }
        if (format == FIF_UNKNOWN) format = FreeImage_GetFIFFromFilename(argv[i]);
        if (format == FIF_UNKNOWN || format == FIF_JPEG || format == FIF_PNG || format == FIF_JXR ||
            !FreeImage_FIFSupportsReading(format))
            continue;
        const auto declared = kv::detail::header_declared_size(bytes, format);
        if (declared && !all) continue;
        const measured m = load_apart(bytes, format);
        const double size = double(bytes.size());
        const double pixels = double(m.width) * m.height;
        const double seconds_a_mb = m.seconds / (size / 1048576.0);
        std::printf("%s\t%lld\t%s\t%ux%u\t%.1f\t%.3f\t%.2f\t%.1f\t%.1f\t%s\n",
                    FreeImage_GetFormatFromFIF(format), static_cast<long long>(bytes.size()),
                    declared ? (std::to_string(declared->size.width) + "x" +
                                std::to_string(declared->size.height))
                                   .c_str()
                             : "-",
                    m.width, m.height, pixels / size, m.seconds, seconds_a_mb,
                    m.address_kb / 1024.0, m.resident_kb / 1024.0, argv[i]);
        if (declared) continue;
        ++unsized;
        if (!m.decoded) continue;
        ++unsized_decoded;
        most_per_byte = std::max(most_per_byte, pixels / size);
        most_seconds_a_mb = std::max(most_seconds_a_mb, seconds_a_mb);
        most_address_a_byte = std::max(most_address_a_byte, m.address_kb * 1024.0 / size);
    }
    std::printf(
        "# %d files without a size read, %d decoded: at most %.1f pixels a byte, %.2f s a MB, "
        "%.0f bytes of address space a byte\n",
        unsized, unsized_decoded, most_per_byte, most_seconds_a_mb, most_address_a_byte);
    return 0;
}
