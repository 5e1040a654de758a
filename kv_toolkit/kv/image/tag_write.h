#pragma once

#include <QString>

#include <memory>

#include "kv/image/output_tags.h"

namespace kv {

class exif_write;

// The tag write into a freshly saved file, under way in the metadata tool
// (image_unified::start_tag_write). finish() waits for it the first time and then removes the
// tool's backup "<path>_original" if this write made one (a user's file of that name stays).
// One dropped unfinished is left to the tool.
class tag_write {
public:
    // backup is taken before the write starts.
    tag_write(std::unique_ptr<exif_write> write, detail::tool_backup backup);
    tag_write(tag_write&& other) noexcept;
    tag_write& operator=(tag_write&& other) noexcept;
    ~tag_write();

    // True when the tool wrote the tags.
    bool finish();
    // Why it did not, in words (exif_write::failure), once finish() has returned false.
    QString failure() const;
    // finish() will not wait.
    bool answered() const;
    // The tool's time on the write in milliseconds, once answered.
    double tool_ms() const;

private:
    std::unique_ptr<exif_write> write;
    detail::tool_backup backup;
};

}  // namespace kv
