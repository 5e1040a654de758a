#include <string>

#include "kv/exif/exif_tables.h"
#include "kv/exif/exiftool.h"

namespace kv {

exif_tag_map exiftool::filter_tags(const exif_tag_map& tags, bool keep_file_name_and_directory) {
    static const std::vector<QString> file_location_tags = {
        QStringLiteral("FileName"),
        QStringLiteral("Directory"),
    };
    exif_tag_map result = tags;
    static const std::vector<QString> look_tags = {
        QStringLiteral("LookAmount"),
        QStringLiteral("LookGroup"),
        QStringLiteral("LookName"),
        QStringLiteral("LookParametersCameraProfile"),
        QStringLiteral("LookParametersConvertToGrayscale"),
        QStringLiteral("LookParametersLookTable"),
        QStringLiteral("LookParametersProcessVersion"),
        QStringLiteral("LookParametersToneCurvePV2012"),
        QStringLiteral("LookParametersToneCurvePV2012Blue"),
        QStringLiteral("LookParametersToneCurvePV2012Green"),
        QStringLiteral("LookParametersToneCurvePV2012Red"),
        QStringLiteral("LookParametersVersion"),
        QStringLiteral("LookSupportsAmount"),
        QStringLiteral("LookSupportsMonochrome"),
        QStringLiteral("LookSupportsOutputReferred"),
        QStringLiteral("LookUuid"),
        QStringLiteral("OverrideLookVignette"),
    };

    for (const std::string_view name : exif_tag_deny_list) {
        result.erase(QString::fromUtf8(name.data(), int(name.size())));
    }
    for (const QString& name : look_tags) result.erase(name);
    if (!keep_file_name_and_directory) {
        for (const QString& name : file_location_tags) result.erase(name);
    }
    result.erase(QStringLiteral("SamplesPerPixel"));
    result.erase(QStringLiteral("Compression"));
    result.erase(QStringLiteral("RowsPerStrip"));
    result.erase(QStringLiteral("BitsPerSample"));
    result.erase(QStringLiteral("ThumbnailLength"));
    result.erase(QStringLiteral("ThumbnailOffset"));
    result.erase(QStringLiteral("PhotoshopThumbnail"));
    // The thumbnail's data, stored where ThumbnailOffset points: copied, the source's
    // thumbnail would no longer show the output (nor stand upright once the output is turned).
    result.erase(QStringLiteral("ThumbnailImage"));
    // Copied, the source's permissions would make the output read-only when the source is.
    result.erase(QStringLiteral("FilePermissions"));
    return result;
}

}  // namespace kv
