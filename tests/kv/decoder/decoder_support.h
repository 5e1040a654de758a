#pragma once

// What the decoder tests share: files made in memory, and the decoders this process started.

#include <FreeImage.h>

#include <QByteArray>
#include <QDir>
#include <QFile>

#include <sys/stat.h>
#include <sys/types.h>
#include <unistd.h>

#include <cstring>
#include <fstream>
#include <set>
#include <sstream>
#include <string>

// The children of a process (this one by default) of that name in a state, by pid: 'R' at work,
// 'S' waiting, 'T' stopped; in any state for 0.
inline std::set<pid_t> children_named(const std::string& name, char wanted, pid_t of = getpid()) {
    std::set<pid_t> found;
    for (const QString& entry : QDir("/proc").entryList(QDir::Dirs)) {
        bool number = false;
        const pid_t pid = entry.toInt(&number);
        if (!number) continue;
        std::ifstream stat(("/proc/" + entry + "/stat").toStdString());
        std::string line;
        std::getline(stat, line);
        // pid (name) state ppid ...
        const std::size_t close = line.rfind(')');
        if (close == std::string::npos || line.find("(" + name + ")") == std::string::npos)
            continue;
        char state = 0;
        long parent = 0;
        std::istringstream(line.substr(close + 1)) >> state >> parent;
        if (parent == of && (!wanted || state == wanted)) found.insert(pid);
    }
    return found;
}

// The decoder children of a process: 'S' waiting for their next file.
inline std::set<pid_t> decoder_children(char wanted, pid_t of = getpid()) {
    return children_named("kv_decoder", wanted, of);
}

// The most memory a process (this one by default) has held, in MB: its VmHWM, which writing 5 to
// its clear_refs sets to what it holds now; 0 once it has ended.
inline long held_mb(pid_t pid = getpid()) {
    std::ifstream status("/proc/" + std::to_string(pid) + "/status");
    for (std::string line; std::getline(status, line);)
        if (line.rfind("VmHWM:", 0) == 0) return std::stol(line.substr(6)) / 1024;
    return 0;
}

// The memory a process holds now of its own, in MB: its RssAnon, the pages the system cannot take
// back but from it (not those of files it maps, nor of shared memory); 0 once it has ended.
inline long own_mb(pid_t pid) {
    std::ifstream status("/proc/" + std::to_string(pid) + "/status");
    for (std::string line; std::getline(status, line);)
        if (line.rfind("RssAnon:", 0) == 0) return std::stol(line.substr(8)) / 1024;
    return 0;
}

// The pages of the memory files a process holds open (a decoder's input and result memory,
// mapped or not), in MB, but those of files in seen (by inode), which are added to it.
inline long memory_files_mb(pid_t pid, std::set<ino_t>& seen) {
    const QString folder = QString("/proc/%1/fd").arg(pid);
    long long bytes = 0;
    for (const QString& fd : QDir(folder).entryList(QDir::Files | QDir::System)) {
        const QByteArray path = QFile::encodeName(folder + "/" + fd);
        char target[64] = {};
        struct stat info;
        if (readlink(path.constData(), target, sizeof target - 1) <= 0 ||
            std::strncmp(target, "/memfd:", 7) != 0 || stat(path.constData(), &info) != 0 ||
            !seen.insert(info.st_ino).second)
            continue;
        bytes += static_cast<long long>(info.st_blocks) * 512;
    }
    return long(bytes >> 20);
}

// The bitmap saved in the format, as a file's bytes; empty where FreeImage could not save it.
inline QByteArray saved(FIBITMAP* bitmap, FREE_IMAGE_FORMAT format) {
    FIMEMORY* memory = FreeImage_OpenMemory();
    QByteArray bytes;
    if (FreeImage_SaveToMemory(format, bitmap, memory, 0)) {
        BYTE* data = nullptr;
        DWORD size = 0;
        FreeImage_AcquireMemory(memory, &data, &size);
        bytes = QByteArray(reinterpret_cast<const char*>(data), int(size));
    }
    FreeImage_CloseMemory(memory);
    return bytes;
}

// An XBM cut short inside its declarations: FreeImage's reader never returns from it (it spins).
inline QByteArray endless_xbm() {
    // 40 of its 150 values: more bytes than the pixels need at XBM's densest, so it is decoded.
    QByteArray values;
    for (int i = 0; i < 34; ++i) values += "0x00, ";
    return "#define cut_width 40\n#define cut_height 30\nstatic char cut_bits[] = {\n  " + values +
           "0x00, 0x80, 0xFF, 0x3F, 0x00, 0x00";
}
