#pragma once

#include <QByteArray>
#include <QProcess>
#include <QString>

#include <cstdint>
#include <vector>

namespace probe {

// Sampling factors (H << 4 | V) of a JPEG's components, from its frame header.
inline std::vector<int> jpeg_sampling(const QByteArray& jpeg) {
    for (int i = 2; i + 4 < jpeg.size();) {
        if (uint8_t(jpeg[i]) != 0xFF) return {};
        const int marker = uint8_t(jpeg[i + 1]);
        const int length = uint8_t(jpeg[i + 2]) << 8 | uint8_t(jpeg[i + 3]);
        if (marker >= 0xC0 && marker <= 0xC2) {
            std::vector<int> factors;
            for (int c = 0; c < uint8_t(jpeg[i + 9]); ++c)
                factors.push_back(uint8_t(jpeg[i + 11 + 3 * c]));
            return factors;
        }
        i += 2 + length;
    }
    return {};
}

// One tag's value as exiftool prints it (tag may carry a group, "IFD0:ImageWidth"); empty
// when the file has none.
inline QString tag(const QString& path, const QString& name) {
    QProcess tool;
    tool.start("exiftool", {"-s3", "-" + name, path});
    tool.waitForFinished(60000);
    return QString::fromUtf8(tool.readAllStandardOutput()).trimmed();
}

}  // namespace probe
