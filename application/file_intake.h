#pragma once

#include <QList>
#include <QString>
#include <QUrl>

#include <string>
#include <vector>

// The image files in a folder (UTF-8, absolute), in the file system's order: entries whose
// names match the readable image patterns, files (FIFOs, devices and sockets too) and, with
// recursion, folders alike (a folder named holiday.jpg is entered); no symbolic links, no
// hidden entries. Names that are not UTF-8 come as their bytes. Empty for a folder that does
// not exist or cannot be listed.
std::vector<std::string> collect_image_files(const std::string& folder, bool recursive);

// The local paths of the URLs, each folder replaced by its image files; other URLs are left
// out.
std::vector<std::string> paths_from_urls(const QList<QUrl>& urls);
