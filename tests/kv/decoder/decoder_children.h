#pragma once

#include <QDir>

#include <sys/types.h>
#include <unistd.h>

#include <fstream>
#include <set>
#include <sstream>
#include <string>

// The decoder children of this process in a state, by pid: 'R' at work, 'S' waiting for their
// next file.
inline std::set<pid_t> decoder_children(char wanted) {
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
        if (close == std::string::npos || line.find("(kv_decoder)") == std::string::npos) continue;
        char state = 0;
        long parent = 0;
        std::istringstream(line.substr(close + 1)) >> state >> parent;
        if (parent == getpid() && state == wanted) found.insert(pid);
    }
    return found;
}
